if(TARGET kiv_conductor_settings)
  kiv_add_bench(bench_conductor_settings
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ConductorSettingsBench.cpp DEPS kiv_conductor_settings)
endif()
