if(TARGET kiv_hotkeysinsertion)
  kiv_add_bench(bench_accessibility SOURCES ${CMAKE_CURRENT_LIST_DIR}/AccessibilityWalkBench.cpp DEPS kiv_hotkeysinsertion)
endif()
