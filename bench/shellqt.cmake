if(TARGET kiv_shell_qt)
  kiv_add_bench(bench_main_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/MainWindowBench.cpp DEPS kiv_shell_qt kiv_app_core)
endif()
