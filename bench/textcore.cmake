kiv_add_bench(bench_textcore SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextcoreBench.cpp DEPS kiv_textcore)
