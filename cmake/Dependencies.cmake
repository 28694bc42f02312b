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
