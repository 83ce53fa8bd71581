if(TARGET kiv_localmodel)
  kiv_add_bench(bench_localmodel
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/LocalModelBench.cpp
      ${PROJECT_SOURCE_DIR}/KivVeskVoice/LocalModel/tests/TinyLlamaModel.cpp
    DEPS kiv_localmodel kiv::llama kiv::ggml)
  target_include_directories(bench_localmodel PRIVATE ${PROJECT_SOURCE_DIR}/KivVeskVoice/LocalModel/tests)
endif()
