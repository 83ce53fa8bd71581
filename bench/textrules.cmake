kiv_add_bench(bench_textrules SOURCES ${CMAKE_CURRENT_LIST_DIR}/ReplacementBench.cpp DEPS kiv_textcore)
