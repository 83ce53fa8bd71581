if(TARGET kiv_speechruntime)
  kiv_add_bench(bench_speechruntime SOURCES ${CMAKE_CURRENT_LIST_DIR}/SpeechruntimeBench.cpp
                DEPS kiv_speechruntime kiv_speechruntime_testmodel)
endif()
