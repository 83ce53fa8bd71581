# Finds the cached build of llama.cpp and whisper.cpp that scripts/deps.sh makes, and defines
#   kiv::whisper  the whisper library
#   kiv::llama    the llama library
# Both link the one ggml of that build (kiv::ggml), so a program may link both. All are shared
# libraries; ggml's CPU code is in modules loaded at run time (speechruntime/InferenceBackends.h):
#   KivInference_LIBRARIES    the shared libraries' files as a program loads them (by soname)
#   KivInference_CPU_MODULES  the CPU modules, libggml-cpu-<variant>.so
#
# The prefix is taken from CMAKE_PREFIX_PATH when one entry holds the build; otherwise
# scripts/deps.sh is run, which returns at once when its cache is already built.

if(TARGET kiv::whisper AND TARGET kiv::llama)
  set(KivInference_FOUND TRUE)
  return()
endif()

function(_kiv_inference_complete dir result)
  set(ok TRUE)
  foreach(file include/whisper.h include/llama.h include/ggml.h
               lib/libwhisper.so lib/libllama.so lib/libggml.so lib/libggml-base.so
               lib/ggml-backends/libggml-cpu-x64.so)
    if(NOT EXISTS "${dir}/${file}")
      set(ok FALSE)
    endif()
  endforeach()
  set(${result} ${ok} PARENT_SCOPE)
endfunction()

# Every file comes from one prefix, never a mix: two copies of ggml in one program clash.
set(_kiv_inference_prefix "")
foreach(dir IN LISTS CMAKE_PREFIX_PATH)
  _kiv_inference_complete("${dir}" ok)
  if(ok)
    set(_kiv_inference_prefix "${dir}")
    break()
  endif()
endforeach()

if(NOT _kiv_inference_prefix)
  message(STATUS "KivInference: no prefix given, running scripts/deps.sh")
  execute_process(
    COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/deps.sh"
    OUTPUT_VARIABLE _kiv_inference_prefix
    OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE _kiv_deps_result)
  if(NOT _kiv_deps_result EQUAL 0)
    set(_kiv_inference_prefix "")
  else()
    _kiv_inference_complete("${_kiv_inference_prefix}" ok)
    if(NOT ok)
      set(_kiv_inference_prefix "")
    endif()
  endif()
endif()

include(FindPackageHandleStandardArgs)
find_package_handle_standard_args(KivInference
  REQUIRED_VARS _kiv_inference_prefix
  REASON_FAILURE_MESSAGE "run scripts/deps.sh and pass its output as -DCMAKE_PREFIX_PATH")
if(NOT KivInference_FOUND)
  return()
endif()

find_package(Threads REQUIRED)

# Cache entries, so that every folder of the project sees them after the first search.
set(KivInference_PREFIX "${_kiv_inference_prefix}" CACHE INTERNAL "")
set(_inc "${_kiv_inference_prefix}/include")
set(_lib "${_kiv_inference_prefix}/lib")

set(_kiv_libraries "")
function(_kiv_inference_import name)
  set(file "${_lib}/lib${name}.so")
  # The file the soname names is what a program loads, and what an install must carry.
  file(REAL_PATH "${file}" real)
  execute_process(COMMAND objdump -p "${real}" OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
  if(failed OR NOT dynamic MATCHES "SONAME +([^\n]+)")
    message(FATAL_ERROR "KivInference: no soname in ${real}")
  endif()
  set(soname "${CMAKE_MATCH_1}")
  # The programs built here are linked to a copy in the build tree, not to the cache: the desktop
  # tests run them as an unprivileged user, who cannot read a cache in the builder's home.
  set(copy "${CMAKE_BINARY_DIR}/lib/kivvoice/${soname}")
  file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/lib/kivvoice")
  file(COPY_FILE "${real}" "${copy}" ONLY_IF_DIFFERENT)
  add_library(kiv::${name} SHARED IMPORTED GLOBAL)
  set_target_properties(kiv::${name} PROPERTIES
    IMPORTED_LOCATION "${copy}"
    IMPORTED_SONAME "${soname}"
    INTERFACE_INCLUDE_DIRECTORIES "${_inc}"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
  set(_kiv_libraries ${_kiv_libraries} "${_lib}/${soname}" PARENT_SCOPE)
endfunction()

_kiv_inference_import(ggml-base Threads::Threads)
_kiv_inference_import(ggml kiv::ggml-base)
_kiv_inference_import(whisper kiv::ggml)
_kiv_inference_import(llama kiv::ggml)
set(KivInference_LIBRARIES "${_kiv_libraries}" CACHE INTERNAL "")
file(GLOB _kiv_modules "${_lib}/ggml-backends/libggml-cpu-*.so")
set(KivInference_CPU_MODULES "${_kiv_modules}" CACHE INTERNAL "")

unset(_inc)
unset(_lib)
