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

# A GoogleTest program; the shared test support (testsupport/) is linked into every one.
function(kiv_test_executable name sources deps)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${deps} kiv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KIV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  kiv_warnings(${name})
endfunction()

# kiv_add_tests(NAME SOURCES ... DEPS ...): one GoogleTest executable registered with CTest.
# SERIAL runs them alone, for tests that use every core.
function(kiv_add_tests name)
  if(NOT KIV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;DEPS" ${ARGN})
  kiv_test_executable(${name} "${ARG_SOURCES}" "${ARG_DEPS}")
  set(serial FALSE)
  if(ARG_SERIAL)
    set(serial TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 RUN_SERIAL ${serial})
endfunction()

# kiv_add_keyring_tests(NAME SOURCES ... DEPS ... SUITES Suite=mode ...): a GoogleTest program
# whose tests need a Secret Service. Each listed test suite is one CTest test, run by
# testsupport/with-test-keyring.sh in a session and keyring of its own: mode "unlocked" (a
# private gnome-keyring) or "none" (a private bus without any Secret Service).
function(kiv_add_keyring_tests name)
  if(NOT KIV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;SUITES" ${ARGN})
  kiv_test_executable(${name} "${ARG_SOURCES}" "${ARG_DEPS}")
  foreach(entry IN LISTS ARG_SUITES)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 suite)
    list(GET parts 1 mode)
    set(wrapper_options)
    if(mode STREQUAL "none")
      set(wrapper_options --without-keyring)
    endif()
    add_test(NAME ${name}.${suite}
             COMMAND bash ${PROJECT_SOURCE_DIR}/testsupport/with-test-keyring.sh ${wrapper_options} --
                     $<TARGET_FILE:${name}> --gtest_filter=${suite}.*)
    set_tests_properties(${name}.${suite} PROPERTIES TIMEOUT 300)
  endforeach()
endfunction()
