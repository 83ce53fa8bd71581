if(TARGET kiv_conductorbackends)
  kiv_add_bench(bench_conductorbackends
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConductorBackendsBench.cpp ${CMAKE_CURRENT_LIST_DIR}/KnowledgeSearchRepliesBench.cpp
    DEPS kiv_conductorbackends)
endif()
