kiv_add_bench(bench_safety SOURCES ${CMAKE_CURRENT_LIST_DIR}/SafetyBench.cpp DEPS kiv_textcore)
