kiv_add_bench(bench_shell SOURCES ${CMAKE_CURRENT_LIST_DIR}/ShellBench.cpp DEPS kiv_shell)
