# Compiler launcher, linker and sanitizer settings shared by every target.

find_program(HUB_CCACHE ccache)
if(HUB_CCACHE)
  # The test suites share a precompiled header; ccache caches files that use
  # one only with this sloppiness.
  set(HUB_CCACHE_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros "${HUB_CCACHE}")
  set(CMAKE_C_COMPILER_LAUNCHER ${HUB_CCACHE_LAUNCHER})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${HUB_CCACHE_LAUNCHER})
endif()

find_program(HUB_MOLD mold)
if(HUB_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

# GCC collects its own garbage from a heap of 128 MB on and again each time
# the heap doubles; a sanitized batch of templates allocates one to three
# gigabytes, and the collections took a tenth of its compile. Starting at
# 1 GiB and growing fivefold in between, a batch collects once or never:
# 7 to 14% less CPU, for about a quarter more memory at the peak (2.8 GB for
# the largest batch instead of 2.1).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(--param=ggc-min-expand=400 --param=ggc-min-heapsize=1048576)
endif()

# A sanitized test tree links the libraries into some 140 programs, and at
# first it took 14 GB of disk, more than a small CI machine has to spare.
# Three things keep it to a fraction of that without changing any code:
#  - each function and object in a section of its own, so that the linker
#    drops what a program never reaches (most of the libraries, for most
#    test programs);
#  - debug information compressed, in object files and programs alike (the
#    sanitizers' reports and gdb read it as before);
#  - thin static libraries, which name their object files instead of copying
#    them.
add_compile_options(-ffunction-sections -fdata-sections)
add_link_options(-Wl,--gc-sections)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options(-gz)
  add_link_options(-gz)
endif()
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qcT <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> qT <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()

# Aggregates here give every member a default, so leaving members out of an
# initialiser is the way to say "the default": -Wextra's warning about it is
# noise.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(CMAKE_UNITY_BUILD)
  # A unity batch includes the sources like headers, and GCC then warns about
  # every type that uses a source's anonymous namespace.
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()

if(HUB_SANITIZE STREQUAL "ON")
  set(HUB_SANITIZE address,undefined)
elseif(NOT HUB_SANITIZE OR HUB_SANITIZE STREQUAL "OFF")
  set(HUB_SANITIZE "")
endif()
if(HUB_SANITIZE)
  add_compile_options(-fsanitize=${HUB_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${HUB_SANITIZE})
  if(HUB_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
    # clang 14's function-type check puts data before every function, which
    # the split parts of a coroutine cannot carry: the run time's coroutines
    # fail to compile ("Cannot represent a difference across sections").
    # GCC has no such check.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
      add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fno-sanitize=function>)
    endif()
  endif()
endif()

# UndefinedBehaviorSanitizer checks arithmetic, shifts, bounds and alignment,
# the faults of code that decodes bytes it did not make, and it costs a
# sanitized compile about as much again as AddressSanitizer, most of all in
# template-heavy code (Asio, Beast, nlohmann json, GoogleTest). So by default
# it instruments only the code that reads outside bytes: the engine's
# libraries, the build's tools and the Hub modules src/CMakeLists.txt lists.
# Tests and the Hub's other modules keep AddressSanitizer; benchmarks built in
# a sanitized tree are compiled plain. Fuzz builds and
# HUB_UBSAN_EVERYWHERE=ON put both sanitizers on every target.
option(HUB_UBSAN_EVERYWHERE "Build every target with the undefined-behaviour sanitizer HUB_SANITIZE names" OFF)
set(HUB_NO_UBSAN_FLAGS "")
if(HUB_SANITIZE MATCHES "undefined" AND NOT HUB_UBSAN_EVERYWHERE AND NOT HUB_FUZZ)
  set(HUB_NO_UBSAN_FLAGS -fno-sanitize=undefined)
  # Three of its checks cost the instrumented code about two fifths of its
  # compile time and find little there that the test build would miss: a null
  # dereference already stops AddressSanitizer, x86 loads any alignment, and a
  # wrong dynamic type is not how byte decoders fail. The fuzz builds and
  # HUB_UBSAN_EVERYWHERE keep all three.
  add_compile_options(-fno-sanitize=null,alignment,vptr)
endif()

# hub_without_ubsan([TARGET <target>])
#   Compiles the target, or without TARGET every target of the calling folder
#   and the folders it adds after the call, with AddressSanitizer alone.
function(hub_without_ubsan)
  cmake_parse_arguments(ARG "" "TARGET" "" ${ARGN})
  if(NOT HUB_NO_UBSAN_FLAGS)
    return()
  endif()
  if(ARG_TARGET)
    target_compile_options(${ARG_TARGET} PRIVATE ${HUB_NO_UBSAN_FLAGS})
  else()
    add_compile_options(${HUB_NO_UBSAN_FLAGS})
  endif()
endfunction()

# hub_without_sanitizers()
#   Compiles the calling folder's targets without instrumentation (they still
#   link the sanitizer runtimes the libraries they use need).
function(hub_without_sanitizers)
  if(HUB_SANITIZE AND NOT HUB_FUZZ)
    add_compile_options(-fno-sanitize=all)
  endif()
endfunction()
