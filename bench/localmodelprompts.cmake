if(TARGET kiv_localmodel_core)
  kiv_add_bench(bench_localmodel_prompts
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalModelPromptsBench.cpp
    DEPS kiv_localmodel_core)
endif()
