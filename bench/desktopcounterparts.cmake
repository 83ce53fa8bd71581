if(TARGET kiv_conductororchestration)
  kiv_add_bench(bench_desktop_counterparts
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopCounterpartsBench.cpp DEPS kiv_conductororchestration kiv_platform)
endif()
