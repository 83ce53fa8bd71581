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
  if(KIV_UNITY_LIBRARIES)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # In a batch a source is no longer the file GCC compiles, and GCC then warns of a class
    # defined in it with a member of a file-local type as it would of one in a header.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
    endif()
  endif()
endfunction()

# Code that only tests run (test programs, the shared test support). Without KIV_OPTIMIZED_TESTS
# it is compiled at -O1, which takes about a fifth less time than -O2 on these sources (-O0 saves
# no more); the libraries under test keep the build type's flags.
function(kiv_test_code target)
  if(NOT KIV_OPTIMIZED_TESTS)
    target_compile_options(${target} PRIVATE -O1)
  endif()
endfunction()

# A GoogleTest program; the shared test support (testsupport/) is linked into every one.
function(kiv_test_executable name sources deps)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${deps} kiv_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE KIV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  kiv_warnings(${name})
  kiv_test_code(${name})
  # The sources of one test program parse much the same headers, often half of each one's
  # compile time; compiled together, eight at a time, they take about 45% less. A file-local
  # name must then be unique within its program, and a change to one source recompiles its batch.
  if(KIV_UNITY_TESTS)
    set_target_properties(${name} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
endfunction()

# CTest starts the costliest tests first. A fresh build has measured no test's time, and CTest
# then leaves the tests that run alone to the end, where they run one by one on a machine whose
# other work is done and whose processors mostly wait with them. Costed first, they run while the
# work beside the tests (see scripts/test.sh) can use those processors, and the long tests that
# share the machine start next, instead of last.
set(KIV_SERIAL_TEST_COST 1000)
set(KIV_PAIRED_SCENE_COST 900)
set(KIV_LONG_TEST_COST 500)

# The tests that run alone and the desktop scenes carry the label "first", and their programs
# (with everything they start) are what the target kiv_first_tests builds: the test script builds
# only that, runs them, and builds the rest beside them, since they mostly wait (see
# scripts/test.sh). A program whose tests carry the label joins the target.
if(KIV_BUILD_TESTS AND NOT TARGET kiv_first_tests)
  add_custom_target(kiv_first_tests)
endif()
function(kiv_runs_first target)
  add_dependencies(kiv_first_tests ${target})
endfunction()

# kiv_add_tests(NAME SOURCES ... DEPS ... [SERIAL] [LONG]): one GoogleTest executable registered
# with CTest. SERIAL runs them alone, for tests that use every core or must answer within a
# time-out; LONG marks tests of minutes, started before the others.
function(kiv_add_tests name)
  if(NOT KIV_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "SERIAL;LONG" "" "SOURCES;DEPS" ${ARGN})
  kiv_test_executable(${name} "${ARG_SOURCES}" "${ARG_DEPS}")
  set(properties TIMEOUT 300)
  if(ARG_SERIAL)
    list(APPEND properties RUN_SERIAL TRUE COST ${KIV_SERIAL_TEST_COST} LABELS first)
    kiv_runs_first(${name})
  elseif(ARG_LONG)
    list(APPEND properties COST ${KIV_LONG_TEST_COST})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()

# kiv_discover_scenes(TARGET [TIMEOUT seconds] [PAIRED filter] [QA_TREE filter] [LAST filter]
#                     [PROPERTIES name value ...]): the tests of a program of desktop scenes, each
# a desktop of its own (its X server or compositor, buses, sound server and runtime folder, see
# testsupport/DesktopSession.h). They run alone, first, except the scenes that PAIRED names (a
# GoogleTest filter): those mostly wait for their servers, windows and speech, and start nothing
# that loads the processors for long (no browser, no GNOME Shell or KWin, no busy program, no
# timing bound of their own), so two of them may share two processors. Those that QA_TREE names
# install the helper's test build at its one QA path (KIV_QA_TREE), which the helper's own tests
# use too: they hold its lock. Those that LAST names run alone after the whole build, since they
# build or install from the build folder themselves. A scene nobody named runs alone, so a new
# one is paired only once it is known to hold beside another.
function(kiv_discover_scenes target)
  cmake_parse_arguments(ARG "" "TIMEOUT;PAIRED;QA_TREE;LAST" "PROPERTIES" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  kiv_runs_first(${target})
  set(common TIMEOUT ${ARG_TIMEOUT} ${ARG_PROPERTIES})
  set(named "")
  if(ARG_PAIRED)
    set(paired_filter "${ARG_PAIRED}")
    if(ARG_QA_TREE)
      string(APPEND paired_filter "-${ARG_QA_TREE}")
    endif()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${paired_filter}"
      PROPERTIES ${common} PROCESSORS 1 COST ${KIV_PAIRED_SCENE_COST} LABELS first)
    list(APPEND named "${ARG_PAIRED}")
  endif()
  if(ARG_QA_TREE)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_QA_TREE}"
      PROPERTIES ${common} PROCESSORS 1 COST ${KIV_PAIRED_SCENE_COST} LABELS first
                 RESOURCE_LOCK kivvoice_helper_qa_tree)
    list(APPEND named "${ARG_QA_TREE}")
  endif()
  if(ARG_LAST)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_LAST}"
      PROPERTIES ${common} RUN_SERIAL TRUE COST ${KIV_SERIAL_TEST_COST})
    list(APPEND named "${ARG_LAST}")
  endif()
  set(alone_filter "*")
  if(named)
    list(JOIN named ":" named)
    set(alone_filter "-${named}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${alone_filter}"
    PROPERTIES ${common} RUN_SERIAL TRUE COST ${KIV_SERIAL_TEST_COST} LABELS first)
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

# kiv_add_fuzzer(NAME SOURCES ... DEPS ... [MAX_LEN bytes] [SLOW]): the fuzz target of one reader
# of outside input, with its committed seed corpus in fuzz/corpus/NAME and, when present, its
# dictionary fuzz/NAME.dict beside the sources. Under clang with KIV_FUZZ (scripts/fuzz.sh) it is
# a libFuzzer program in build-fuzz/fuzzers/, listed in build-fuzz/fuzzers.txt for the script;
# SLOW marks a reader of regular expressions, run with the slow-input check. In the normal build
# a small main replays the committed corpus as a test, so a known input that crashes fails it.
function(kiv_add_fuzzer name)
  cmake_parse_arguments(ARG "SLOW" "MAX_LEN" "SOURCES;DEPS" ${ARGN})
  set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  set(dictionary ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name}.dict)
  if(NOT EXISTS ${dictionary})
    set(dictionary "-")
  endif()
  if(NOT ARG_MAX_LEN)
    set(ARG_MAX_LEN 4096)
  endif()
  set(slow 0)
  if(ARG_SLOW)
    set(slow 1)
  endif()
  if(KIV_FUZZ)
    add_executable(${name}_fuzzer ${ARG_SOURCES})
    target_link_libraries(${name}_fuzzer PRIVATE ${ARG_DEPS})
    target_include_directories(${name}_fuzzer PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_options(${name}_fuzzer PRIVATE -fsanitize=fuzzer)
    set_target_properties(${name}_fuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
    kiv_warnings(${name}_fuzzer)
    add_dependencies(kiv_fuzzers ${name}_fuzzer)
    file(APPEND ${CMAKE_BINARY_DIR}/fuzzers.txt "${name} ${corpus} ${dictionary} ${ARG_MAX_LEN} ${slow}\n")
  elseif(KIV_BUILD_TESTS)
    add_executable(${name}_fuzz_replay ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/testsupport/fuzz/CorpusReplay.cpp)
    target_link_libraries(${name}_fuzz_replay PRIVATE ${ARG_DEPS})
    target_include_directories(${name}_fuzz_replay PRIVATE ${PROJECT_SOURCE_DIR})
    kiv_warnings(${name}_fuzz_replay)
    kiv_test_code(${name}_fuzz_replay)
    add_test(NAME ${name}_fuzz_corpus COMMAND ${name}_fuzz_replay ${corpus})
  endif()
endfunction()
