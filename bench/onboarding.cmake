if(TARGET kiv_onboarding)
  kiv_add_bench(bench_onboarding SOURCES ${CMAKE_CURRENT_LIST_DIR}/OnboardingBench.cpp DEPS kiv_onboarding)
endif()
