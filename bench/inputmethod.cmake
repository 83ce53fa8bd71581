if(TARGET KivVoiceInputMethodTestBuild)
  kiv_add_bench(bench_inputmethod SOURCES ${CMAKE_CURRENT_LIST_DIR}/InputMethodBench.cpp DEPS kiv_inputbridge_qa)
  target_compile_definitions(bench_inputmethod PRIVATE
    KIV_HELPER_TEST_BUILD="$<TARGET_FILE:KivVoiceInputMethodTestBuild>"
    KIV_QA_TREE="${KIV_QA_TREE}")
  add_dependencies(bench_inputmethod KivVoiceInputMethodTestBuild)
endif()
