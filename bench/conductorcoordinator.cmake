if(TARGET kiv_conductorcoordinator)
  kiv_add_bench(bench_conductorcoordinator
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConductorCoordinatorBench.cpp DEPS kiv_conductorcoordinator)
endif()
