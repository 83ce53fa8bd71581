# The Wayland dictation scene with the real program, 20 times (starts its own headless sway,
# buses, sound server and target window; as root, run it through
# testsupport/as-unprivileged-user.sh, since sway refuses root).
if(TARGET kiv_testsupport AND TARGET KivVoice AND TARGET kiv_speechruntime_testmodel)
  kiv_add_bench(bench_desktop_dictation_wayland SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopDictationWaylandBench.cpp
    DEPS kiv_session_settings kiv_whisper kiv_speechruntime_testmodel kiv_platform kiv_testsupport Qt6::Gui)
  pkg_check_modules(BENCH_DESKTOP_WAYLAND REQUIRED IMPORTED_TARGET xtst x11)
  target_link_libraries(bench_desktop_dictation_wayland PRIVATE PkgConfig::BENCH_DESKTOP_WAYLAND)
  target_compile_definitions(bench_desktop_dictation_wayland PRIVATE KIV_APP_PROGRAM="$<TARGET_FILE:KivVoice>")
  add_dependencies(bench_desktop_dictation_wayland KivVoice)
endif()
