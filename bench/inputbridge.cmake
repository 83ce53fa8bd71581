kiv_add_bench(bench_inputbridge SOURCES ${CMAKE_CURRENT_LIST_DIR}/InputBridgeBench.cpp DEPS kiv_inputbridge)
