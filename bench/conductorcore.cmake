kiv_add_bench(bench_conductorcore SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConductorcoreBench.cpp DEPS kiv_conductorcore)
