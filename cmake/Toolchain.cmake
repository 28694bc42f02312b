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

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(CMAKE_UNITY_BUILD)
  # A unity batch includes the sources like headers, and GCC then warns about
  # every type that uses a source's anonymous namespace.
  add_compile_options(-Wno-subobject-linkage)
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
  endif()
endif()
