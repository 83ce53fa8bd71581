if(TARGET kiv_hotkeysinsertion)
  kiv_add_bench(bench_hotkeys SOURCES ${CMAKE_CURRENT_LIST_DIR}/HotKeysBench.cpp DEPS kiv_hotkeysinsertion)
endif()
