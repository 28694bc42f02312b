# Every library comes from Debian's packages (scripts/install-deps.sh).

find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED CONFIG)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(fmt REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
# libzip through pkg-config: Debian's CMake file for it also wants the
# command-line tools, which the -dev package does not bring.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip>=1.7)
find_package(ICU REQUIRED COMPONENTS uc i18n)
# Family names of installed font files.
find_package(Freetype REQUIRED)
if(HUB_BUILD_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(HUB_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# hub_pkg_with_archives(<prefix> <module> ARCHIVES <name>...)
#   PkgConfig::<prefix> for a pkg-config module, like pkg_check_modules with
#   IMPORTED_TARGET, except that the libraries ARCHIVES names are linked from
#   the static archives Debian ships (lib<name>.a, position-independent like
#   everything Debian builds) and the rest of the module's closure as shared
#   libraries. Each shared library costs every start of a program the
#   loader's work of mapping and relocating it (a millisecond or so each on
#   a virtual machine); one that only this module needs is cheaper inside
#   the program. Only libraries that no other shared library of the program
#   brings along are worth naming: those would be loaded anyway.
function(hub_pkg_with_archives prefix module)
  cmake_parse_arguments(ARG "" "" "ARCHIVES" ${ARGN})
  if(TARGET PkgConfig::${prefix})
    return()
  endif()
  pkg_check_modules(${prefix} REQUIRED ${module})
  set(link "")
  foreach(name IN LISTS ${prefix}_STATIC_LIBRARIES)
    if(name IN_LIST ARG_ARCHIVES)
      find_library(HUB_ARCHIVE_${name} NAMES lib${name}.a REQUIRED)
      list(APPEND link "${HUB_ARCHIVE_${name}}")
    else()
      list(APPEND link "${name}")
    endif()
  endforeach()
  add_library(PkgConfig::${prefix} INTERFACE IMPORTED GLOBAL)
  set_target_properties(PkgConfig::${prefix} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${${prefix}_INCLUDE_DIRS}"
    INTERFACE_COMPILE_OPTIONS "${${prefix}_CFLAGS_OTHER}"
    INTERFACE_LINK_LIBRARIES "${link}"
    INTERFACE_LINK_OPTIONS "${${prefix}_STATIC_LDFLAGS_OTHER}")
endfunction()
