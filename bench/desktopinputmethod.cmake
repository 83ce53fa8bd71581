# The input-method route through a private IBus daemon into the Qt target window.
if(TARGET KivVoiceInputMethodTestBuild AND TARGET kiv_testsupport)
  kiv_add_bench(bench_desktop_inputmethod SOURCES ${CMAKE_CURRENT_LIST_DIR}/DesktopInputMethodBench.cpp
    DEPS kiv_inputbridge_qa kiv_testsupport)
  target_compile_definitions(bench_desktop_inputmethod PRIVATE
    KIV_HELPER_TEST_BUILD="$<TARGET_FILE:KivVoiceInputMethodTestBuild>"
    KIV_QA_TREE="${KIV_QA_TREE}")
  add_dependencies(bench_desktop_inputmethod KivVoiceInputMethodTestBuild)
endif()
