if(TARGET kiv_speechruntime)
  kiv_add_bench(bench_speechruntime SOURCES ${CMAKE_CURRENT_LIST_DIR}/SpeechruntimeBench.cpp
                DEPS kiv_speechruntime kiv_speechruntime_testmodel)
endif()

# The CPU benchmark also builds against another build of the inference libraries (a static one,
# to compare with): bench/compare-cpu-builds.sh.
if(TARGET kiv_speechruntime)
  kiv_add_bench(bench_whisper_cpu SOURCES ${CMAKE_CURRENT_LIST_DIR}/WhisperCpuBench.cpp
                DEPS kiv_inference_backends kiv_speechruntime_testmodel kiv::whisper)
  target_compile_definitions(bench_whisper_cpu PRIVATE KIV_BENCH_CPU_MODULES
                             KIV_WHISPER_QUANTIZE="${KivInference_PREFIX}/tools/kiv-whisper-quantize")
endif()
