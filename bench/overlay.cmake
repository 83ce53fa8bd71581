if(TARGET kiv_overlay_qt)
  kiv_add_bench(bench_overlay SOURCES ${CMAKE_CURRENT_LIST_DIR}/OverlayBench.cpp DEPS kiv_overlay_qt)
endif()
