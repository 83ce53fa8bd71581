# Finds the cached build of llama.cpp and whisper.cpp that scripts/deps.sh makes, and defines
#   kiv::whisper  the whisper library
#   kiv::llama    the llama library
# Both link the one ggml of that build (kiv::ggml), so a program may link both.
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
               lib/libwhisper.a lib/libllama.a lib/libggml.a lib/libggml-base.a lib/libggml-cpu.a)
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

set(KivInference_PREFIX "${_kiv_inference_prefix}")
set(_inc "${_kiv_inference_prefix}/include")
set(_lib "${_kiv_inference_prefix}/lib")

function(_kiv_inference_import name file)
  add_library(kiv::${name} STATIC IMPORTED GLOBAL)
  set_target_properties(kiv::${name} PROPERTIES
    IMPORTED_LOCATION "${_lib}/${file}"
    IMPORTED_LINK_INTERFACE_LANGUAGES "C;CXX"
    INTERFACE_INCLUDE_DIRECTORIES "${_inc}"
    INTERFACE_LINK_LIBRARIES "${ARGN}")
endfunction()

_kiv_inference_import(ggml-base libggml-base.a Threads::Threads ${CMAKE_DL_LIBS} m)
_kiv_inference_import(ggml-cpu libggml-cpu.a kiv::ggml-base)
_kiv_inference_import(ggml libggml.a kiv::ggml-cpu kiv::ggml-base)
_kiv_inference_import(whisper libwhisper.a kiv::ggml)
_kiv_inference_import(llama libllama.a kiv::ggml)

unset(_inc)
unset(_lib)
