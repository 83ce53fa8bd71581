if(TARGET kiv_conductorexecutor AND TARGET kiv_conductororchestration)
  kiv_add_bench(bench_conductorexecutor
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConductorExecutorBench.cpp DEPS kiv_conductorexecutor kiv_conductororchestration)
endif()
