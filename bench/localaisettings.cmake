if(TARGET kiv_local_ai_settings)
  kiv_add_bench(bench_local_ai_settings
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/LocalAISettingsBench.cpp DEPS kiv_local_ai_settings)
endif()
