# Shared build conventions: warnings on for our own code, one test executable per library.

function(kiv_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# kiv_add_library(NAME SOURCES ... DEPS ...): a static library whose headers sit beside its
# sources; it is included as "folder/Header.h" from the repository root.
function(kiv_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  kiv_warnings(${name})
endfunction()

# kiv_add_tests(NAME SOURCES ... DEPS ...): one GoogleTest executable registered with CTest.
# SERIAL runs them alone, for tests that use every core.
function(kiv_add_tests name)
  if(NOT KIV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # The shared test support (testsupport/) is linked into every test program.
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} kiv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KIV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  kiv_warnings(${name})
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 RUN_SERIAL ${serial})
endfunction()
