# The desktop dictation scene with the real program, 20 times (starts its own desktop, sound
# server and target window).
if(TARGET kiv_testsupport AND TARGET KivVoice AND TARGET kiv_speechruntime_testmodel)
  kiv_add_bench(bench_desktop_dictation SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopDictationBench.cpp
    DEPS kiv_session_settings kiv_whisper kiv_speechruntime_testmodel kiv_platform kiv_testsupport Qt6::Gui)
  pkg_check_modules(BENCH_DESKTOP_XTST REQUIRED IMPORTED_TARGET xtst x11)
  target_link_libraries(bench_desktop_dictation PRIVATE PkgConfig::BENCH_DESKTOP_XTST)
  target_compile_definitions(bench_desktop_dictation PRIVATE KIV_APP_PROGRAM="$<TARGET_FILE:KivVoice>")
  add_dependencies(bench_desktop_dictation KivVoice)
endif()

# What a user waits for with each model's shape, beside the bare library calls (starts its own
# desktop; run under taskset for 1, 2 or 4 processors).
if(TARGET kiv_testsupport AND TARGET KivVoice AND TARGET kiv_speechruntime_testmodel)
  kiv_add_bench(bench_model_shapes_dictation SOURCES ${CMAKE_CURRENT_LIST_DIR}/ModelShapesDictationBench.cpp
    DEPS kiv_session_settings kiv_whisper kiv_speechruntime_testmodel kiv_platform kiv_testsupport
         kiv_inference_backends kiv::whisper kiv_common Qt6::Gui)
  pkg_check_modules(BENCH_SHAPES_XTST REQUIRED IMPORTED_TARGET xtst x11)
  target_link_libraries(bench_model_shapes_dictation PRIVATE PkgConfig::BENCH_SHAPES_XTST)
  target_compile_definitions(bench_model_shapes_dictation PRIVATE KIV_APP_PROGRAM="$<TARGET_FILE:KivVoice>"
                             KIV_WHISPER_QUANTIZE="${KivInference_PREFIX}/tools/kiv-whisper-quantize")
  add_dependencies(bench_model_shapes_dictation KivVoice)
endif()
