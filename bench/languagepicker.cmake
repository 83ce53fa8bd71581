kiv_add_bench(bench_languagepicker SOURCES ${CMAKE_CURRENT_LIST_DIR}/LanguagePickerBench.cpp DEPS kiv_shell)
