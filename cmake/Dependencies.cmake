# Every library comes from Debian's packages (scripts/install-deps.sh).

find_package(Threads REQUIRED)
find_package(Boost 1.81 REQUIRED CONFIG)
# HUB_STATIC_LIBS links ICU, OpenSSL, giflib and TurboJPEG from Debian's
# archives (ICU's libicui18n.a, libicuuc.a and libicudata.a, whose data is
# then part of the program; libssl.a and libcrypto.a; libgif.a and
# libturbojpeg.a) instead of their shared libraries, and quenda's C++ run
# time and allocator too (src/main/CMakeLists.txt). Each shared library
# costs every start the loader's mapping and relocations, and some their
# initialisers: together about a third of quenda's CPU time until its port
# file is in place (see docs/development.md). It is on by default except in
# Debug trees: the test tree links some 140 programs, and each would carry
# ICU's 30 MB of data (over 4 GB of disk in all) and take a few tenths of a
# second longer to link on the CI machine's two cores. An archive's code is
# that of the package the program was built against: a fixed OpenSSL
# reaches the program when it is built again.
# libzip, which has no archive and names libcrypto, is opened at first use
# instead (slide-editor/zip/zip_library.cpp). The other libraries with
# archives are brought by a shared library the program needs in any case
# (FreeType, libpng, libz and Brotli by HarfBuzz, which has no archive;
# libidn2's libunistring has none either).
if(CMAKE_BUILD_TYPE STREQUAL "Debug")
  set(HUB_STATIC_LIBS_DEFAULT OFF)
else()
  set(HUB_STATIC_LIBS_DEFAULT ON)
endif()
option(HUB_STATIC_LIBS "Link ICU, OpenSSL, giflib, TurboJPEG, the C++ run time and jemalloc from their archives (off by default in Debug trees)" ${HUB_STATIC_LIBS_DEFAULT})
# FindOpenSSL then names the archives, with the threads and dynamic loader
# functions they need. A tree configured before with the other setting has
# the other files cached: they are looked up again.
set(OPENSSL_USE_STATIC_LIBS ${HUB_STATIC_LIBS})
if(DEFINED CACHE{OPENSSL_CRYPTO_LIBRARY})
  if(HUB_STATIC_LIBS AND NOT OPENSSL_CRYPTO_LIBRARY MATCHES "\\.a$" OR
     NOT HUB_STATIC_LIBS AND OPENSSL_CRYPTO_LIBRARY MATCHES "\\.a$")
    unset(OPENSSL_CRYPTO_LIBRARY CACHE)
    unset(OPENSSL_SSL_LIBRARY CACHE)
  endif()
endif()
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
# <nlohmann/json.hpp> defines the "_json" string literal inline, and its body
# makes every translation unit that includes the header instantiate the
# library's parser: about 0.4 s of compiling each, over 300 times in the test
# tree. This code reads JSON with its own reader (core/json.h) and never
# writes that literal, so the build puts first on the include path a copy of
# the header in which the literal is only declared: a use of it would fail
# to link, not behave otherwise. A header whose text is not the one expected
# is used as it is.
function(hub_json_header_without_literal)
  get_target_property(dirs nlohmann_json::nlohmann_json INTERFACE_INCLUDE_DIRECTORIES)
  find_file(HUB_NLOHMANN_JSON_HPP nlohmann/json.hpp PATHS ${dirs} NO_DEFAULT_PATH)
  if(NOT HUB_NLOHMANN_JSON_HPP)
    return()
  endif()
  # A new version of the package configures the tree again.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${HUB_NLOHMANN_JSON_HPP}")
  file(READ "${HUB_NLOHMANN_JSON_HPP}" text)
  set(body "inline nlohmann::json operator \"\" _json(const char* s, std::size_t n)\n{\n    return nlohmann::json::parse(s, s + n);\n}")
  string(FIND "${text}" "${body}" at)
  if(at EQUAL -1)
    message(STATUS "nlohmann/json.hpp: the \"_json\" literal is not as expected; the header is used as it is")
    return()
  endif()
  string(REPLACE "${body}" "inline nlohmann::json operator \"\" _json(const char* s, std::size_t n);" text "${text}")
  set(dir "${CMAKE_BINARY_DIR}/nlohmann_without_literal")
  # Written only when it changes, so that configuring again rebuilds nothing.
  set(copy "${dir}/nlohmann/json.hpp")
  set(old "")
  if(EXISTS "${copy}")
    file(READ "${copy}" old)
  endif()
  if(NOT old STREQUAL text)
    file(WRITE "${copy}" "${text}")
  endif()
  set_property(TARGET nlohmann_json::nlohmann_json PROPERTY INTERFACE_INCLUDE_DIRECTORIES "${dir}" ${dirs})
endfunction()
hub_json_header_without_literal()
find_package(fmt REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
# libzip through pkg-config: Debian's CMake file for it also wants the
# command-line tools, which the -dev package does not bring.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip>=1.7)
find_package(ICU REQUIRED COMPONENTS uc i18n)

# hub_use_archive(<imported target> <name>)
#   Points an imported target that names a shared library at the static
#   archive Debian ships beside it, lib<name>.a.
function(hub_use_archive target name)
  find_library(HUB_ARCHIVE_${name} NAMES lib${name}.a REQUIRED)
  foreach(property IN ITEMS IMPORTED_LOCATION IMPORTED_LOCATION_RELEASE IMPORTED_LOCATION_RELWITHDEBINFO
                            IMPORTED_LOCATION_DEBUG)
    get_target_property(location ${target} ${property})
    if(location)
      set_target_properties(${target} PROPERTIES ${property} "${HUB_ARCHIVE_${name}}")
    endif()
  endforeach()
endfunction()

# Library names that hub_pkg_with_archives also takes from archives, for
# the pkg-config modules whose closure names them (libxml2 names ICU).
set(HUB_STATIC_LIB_NAMES "")
find_package(GIF 5 REQUIRED)
if(HUB_STATIC_LIBS)
  set(HUB_STATIC_LIB_NAMES icui18n icuuc icudata turbojpeg)
  find_library(HUB_ARCHIVE_icudata NAMES libicudata.a REQUIRED)
  hub_use_archive(ICU::uc icuuc)
  hub_use_archive(ICU::i18n icui18n)
  # i18n needs uc, and uc the data and the dynamic loader's functions: an
  # archive carries none of the dependencies a shared library names.
  set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES "${HUB_ARCHIVE_icudata}" ${CMAKE_DL_LIBS})
  set_property(TARGET ICU::i18n APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::uc)
  hub_use_archive(GIF::GIF gif)
endif()
message(STATUS "ICU, OpenSSL, giflib and TurboJPEG linked from archives (HUB_STATIC_LIBS): ${HUB_STATIC_LIBS}")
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
#   brings along are worth naming: those would be loaded anyway. The names
#   in HUB_STATIC_LIB_NAMES are linked from archives as well.
function(hub_pkg_with_archives prefix module)
  cmake_parse_arguments(ARG "" "" "ARCHIVES" ${ARGN})
  if(TARGET PkgConfig::${prefix})
    return()
  endif()
  pkg_check_modules(${prefix} REQUIRED ${module})
  set(link "")
  foreach(name IN LISTS ${prefix}_STATIC_LIBRARIES)
    if(name IN_LIST ARG_ARCHIVES OR name IN_LIST HUB_STATIC_LIB_NAMES)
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
