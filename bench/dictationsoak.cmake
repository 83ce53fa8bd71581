# The soak: 1,000 dictations with the real program on the desktop scene, figures every 100. A
# program of its own (not Google Benchmark): it reports growth over a run, not a time per call.
if(TARGET kiv_testsupport AND TARGET KivVoice AND TARGET kiv_speechruntime_testmodel)
  add_executable(bench_dictation_soak ${CMAKE_CURRENT_LIST_DIR}/DictationSoakBench.cpp)
  target_link_libraries(bench_dictation_soak PRIVATE kiv_session_settings kiv_whisper kiv_speechruntime_testmodel
    kiv_platform kiv_testsupport Qt6::Gui)
  kiv_warnings(bench_dictation_soak)
  pkg_check_modules(BENCH_SOAK_XTST REQUIRED IMPORTED_TARGET xtst x11)
  target_link_libraries(bench_dictation_soak PRIVATE PkgConfig::BENCH_SOAK_XTST)
  target_compile_definitions(bench_dictation_soak PRIVATE KIV_APP_PROGRAM="$<TARGET_FILE:KivVoice>")
  add_dependencies(bench_dictation_soak KivVoice)
endif()
