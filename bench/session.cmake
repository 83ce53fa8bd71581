if(TARGET kiv_session)
  kiv_add_bench(bench_session SOURCES ${CMAKE_CURRENT_LIST_DIR}/SessionBench.cpp DEPS kiv_session kiv_speechruntime_testmodel)
endif()
