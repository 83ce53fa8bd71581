if(TARGET kiv_conductorbackends)
  kiv_add_bench(bench_conductorbackends
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConductorBackendsBench.cpp DEPS kiv_conductorbackends)
endif()
