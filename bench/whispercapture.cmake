if(TARGET kiv_whisper)
  kiv_add_bench(bench_whisper_capture SOURCES ${CMAKE_CURRENT_LIST_DIR}/WhisperCaptureBench.cpp DEPS kiv_whisper)
endif()
