# The desktop dictation scene with the real program, 20 times (starts its own desktop, sound
# server and target window).
if(TARGET kiv_testsupport AND TARGET KivVoice AND TARGET kiv_speechruntime_testmodel)
  kiv_add_bench(bench_desktop_dictation SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopDictationBench.cpp
    DEPS kiv_session_settings kiv_whisper kiv_speechruntime_testmodel kiv_platform kiv_testsupport)
  pkg_check_modules(BENCH_DESKTOP_XTST REQUIRED IMPORTED_TARGET xtst x11)
  target_link_libraries(bench_desktop_dictation PRIVATE PkgConfig::BENCH_DESKTOP_XTST)
  target_compile_definitions(bench_desktop_dictation PRIVATE KIV_APP_PROGRAM="$<TARGET_FILE:KivVoice>")
  add_dependencies(bench_desktop_dictation KivVoice)
endif()
