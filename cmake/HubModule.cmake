# hub_module(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   One static library per module: target hub_<name>, alias hub::<name>.
#   Headers are included as "<name>/header.h" from the src/ root.
function(hub_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(hub_${name} STATIC ${ARG_SOURCES})
  add_library(hub::${name} ALIAS hub_${name})
  target_include_directories(hub_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(hub_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# hub_test(<label> SOURCES ... [DEPS ...])
#   One GoogleTest executable per module, test_<label>; every test it holds is
#   registered with CTest and carries the label, so `ctest -L <label>` runs one
#   subsystem.
function(hub_test label)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(test_${label} ${ARG_SOURCES})
  target_link_libraries(test_${label} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(TARGET hub_test_pch)
    target_precompile_headers(test_${label} REUSE_FROM hub_test_pch)
  endif()
  gtest_discover_tests(test_${label}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES LABELS ${label}
    DISCOVERY_TIMEOUT 60)
endfunction()
