# Compiler launcher, linker and sanitizer settings shared by every target.

find_program(HUB_CCACHE ccache)
if(HUB_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER "${HUB_CCACHE}")
  set(CMAKE_CXX_COMPILER_LAUNCHER "${HUB_CCACHE}")
endif()

find_program(HUB_MOLD mold)
if(HUB_MOLD)
  add_link_options(-fuse-ld=mold)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

if(HUB_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
