# hub_module(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
#   One static library per module: target hub_<name>, alias hub::<name>.
#   Headers are included as "<name>/header.h" from the src/ root.
function(hub_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(hub_${name} STATIC ${ARG_SOURCES})
  add_library(hub::${name} ALIAS hub_${name})
  target_include_directories(hub_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  # fmt as well: the precompiled header was made with its definitions, and a
  # module compiled without them could not use it.
  target_link_libraries(hub_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} fmt::fmt)
  # Only the modules that decode outside bytes keep the undefined-behaviour
  # sanitizer (cmake/Toolchain.cmake says why).
  # A tree without that sanitizer has one set of flags and one precompiled
  # header, shared by every module.
  if(NOT name IN_LIST HUB_BYTE_READER_MODULES)
    hub_without_ubsan(TARGET hub_${name})
  endif()
  if(NOT name IN_LIST HUB_BYTE_READER_MODULES AND TARGET hub_src_pch_plain)
    target_precompile_headers(hub_${name} REUSE_FROM hub_src_pch_plain)
  elseif(TARGET hub_src_pch)
    target_precompile_headers(hub_${name} REUSE_FROM hub_src_pch)
  endif()
endfunction()

# hub_test(<label> SOURCES ... [DEPS ...] [ENVIRONMENT VAR=value ...] [COSTS <Suite> <seconds> ...])
#   One GoogleTest executable per module, test_<label>; each of its suites is
#   one CTest test, "<label>:<Suite>", carrying the label, so `ctest -L <label>`
#   runs one subsystem and `ctest -R <label>:<Suite>` one suite. Every program
#   shares the precompiled header of tests/CMakeLists.txt (the engine's too:
#   GoogleTest and the standard headers are most of what it saves them).
#   ENVIRONMENT (VAR=value items) is set for every suite of the program.
#   COSTS gives the suites that take long their seconds in a 2-core CI run
#   (cmake/GTestSuites.cmake says why).
function(hub_test label)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;ENVIRONMENT;COSTS" ${ARGN})
  add_executable(test_${label} ${ARG_SOURCES})
  # fmt as well: the precompiled header was made with its definitions, and a
  # suite compiled without them could not use it.
  target_link_libraries(test_${label} PRIVATE ${ARG_DEPS} hub_peers GTest::gtest GTest::gmock GTest::gtest_main fmt::fmt)
  if(TARGET hub_test_pch)
    target_precompile_headers(test_${label} REUSE_FROM hub_test_pch)
  endif()
  # One CTest test per GoogleTest suite (cmake/GTestSuites.cmake), listed
  # when CTest starts, so a rebuilt program's suites are always current.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/test_${label}_suites.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(HUB_SUITE_PROGRAM [==[$<TARGET_FILE:test_${label}>]==])
set(HUB_SUITE_LABEL [==[${label}]==])
set(HUB_SUITE_TIMEOUT 1500)
set(HUB_SUITE_ENV [==[HUB_SHARED_DIR=${HUB_SHARED_DIR};${ARG_ENVIRONMENT}]==])
set(HUB_SUITE_RESULTS [==[${HUB_TEST_RESULTS_DIR}]==])
set(HUB_SUITE_COSTS [==[${ARG_COSTS}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/GTestSuites.cmake]==])
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()

# hub_node_test(<name> SCRIPT <file in tests/node> LABEL <label> TIMEOUT <s> [NEEDS <item>...] [COST <s>])
#   A test written for Node's test runner against the built quenda (path in
#   $QUENDA_BINARY); its packages come from tests/node, which
#   scripts/install-deps.sh installs. It needs node and every npm package the
#   script and the local modules it imports name (found here), and NEEDS;
#   without them it is a skip naming what is missing, or, with
#   HUB_REQUIRE_PEERS, configuring fails.
function(hub_node_test name)
  cmake_parse_arguments(ARG "" "SCRIPT;LABEL;TIMEOUT;COST" "NEEDS;ENVIRONMENT" ${ARGN})
  hub_node_packages(packages "${PROJECT_SOURCE_DIR}/tests/node/${ARG_SCRIPT}")
  hub_peer_program(node node)
  hub_peer_test(NAME ${name} NEEDS node ${packages} ${ARG_NEEDS}
                COMMAND ${node} --test ${PROJECT_SOURCE_DIR}/tests/node/${ARG_SCRIPT}
                WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/node
                LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT} RESULTS node COST "${ARG_COST}"
                ENVIRONMENT "QUENDA_BINARY=$<TARGET_FILE:quenda>" ${ARG_ENVIRONMENT})
endfunction()

# hub_node_packages(<out> <script>)
#   The npm packages a Node script imports, itself or through the local
#   modules it imports ("@scope/name" or "name"; Node's own modules left out).
function(hub_node_packages out script)
  set(queue "${script}")
  set(seen "")
  set(packages "")
  while(queue)
    list(POP_FRONT queue file)
    if(file IN_LIST seen OR NOT EXISTS "${file}")
      continue()
    endif()
    list(APPEND seen "${file}")
    get_filename_component(dir "${file}" DIRECTORY)
    file(STRINGS "${file}" lines REGEX "(from|import\\() *['\"][^'\"]+['\"]")
    foreach(line IN LISTS lines)
      string(REGEX MATCHALL "(from|import\\() *['\"][^'\"]+['\"]" specs "${line}")
      foreach(spec IN LISTS specs)
        string(REGEX REPLACE "^(from|import\\() *['\"]([^'\"]+)['\"]$" "\\2" target "${spec}")
        if(target MATCHES "^\\.")
          get_filename_component(local "${dir}/${target}" ABSOLUTE)
          list(APPEND queue "${local}")
        elseif(target MATCHES "^(@[^/]+/[^/]+|[^@/][^/]*)" AND NOT target MATCHES "^node:" AND NOT target MATCHES "\\$")
          list(APPEND packages "${CMAKE_MATCH_1}")
        endif()
      endforeach()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES packages)
  set(${out} ${packages} PARENT_SCOPE)
endfunction()
