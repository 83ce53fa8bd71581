if(TARGET kiv_whisper)
  kiv_add_bench(bench_whisper_models SOURCES ${CMAKE_CURRENT_LIST_DIR}/WhisperModelBench.cpp DEPS kiv_whisper)
endif()
