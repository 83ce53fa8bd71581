if(TARGET kiv_conductororchestration)
  kiv_add_bench(bench_conductororchestration
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConductorOrchestrationBench.cpp DEPS kiv_conductororchestration)
endif()
