if(TARGET kiv_speech)
  kiv_add_bench(bench_native_asr SOURCES ${CMAKE_CURRENT_LIST_DIR}/NativeASRBench.cpp DEPS kiv_speech)
endif()
