if(TARGET kiv_speech)
  kiv_add_bench(bench_speech SOURCES ${CMAKE_CURRENT_LIST_DIR}/SpeechBench.cpp DEPS kiv_speech)
endif()
