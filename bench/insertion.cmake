if(TARGET kiv_hotkeysinsertion)
  kiv_add_bench(bench_insertion SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextInsertionServiceBench.cpp DEPS kiv_hotkeysinsertion)
endif()
