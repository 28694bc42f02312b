# The checks with other programs, as CTest sees them.
#
# tests/support/peers.tsv lists every program, file, npm package, Python
# module and shared folder a check needs, with what provides it. A test
# registered here always exists: when an item it needs is missing it runs as
# a skip that names the item and its installer, and with HUB_REQUIRE_PEERS
# (ON when HUB_REQUIRE_PEERS=1 is in the environment at configure time, as in
# CI) configuring fails instead, naming the test.

set(HUB_SHARED_DIR "${PROJECT_SOURCE_DIR}/../shared" CACHE PATH
  "The shared folder: the corpus of real decks and metafiles, and the preset shapes")
if("$ENV{HUB_REQUIRE_PEERS}" STREQUAL "1")
  set(HUB_REQUIRE_PEERS_DEFAULT ON)
else()
  set(HUB_REQUIRE_PEERS_DEFAULT OFF)
endif()
option(HUB_REQUIRE_PEERS "A check whose program, package or files are missing fails instead of skipping"
       ${HUB_REQUIRE_PEERS_DEFAULT})
set(HUB_PEERS_TABLE "${PROJECT_SOURCE_DIR}/tests/support/peers.tsv")
# Where each test leaves its cases' results (GoogleTest's XML, Node's JUnit),
# which scripts/test_summary.py counts after the run. Made here as well as by
# scripts/test.sh: Node's JUnit reporter does not make the folder, so a
# plain `ctest` in a fresh tree failed whichever Node test started first.
set(HUB_TEST_RESULTS_DIR "${CMAKE_BINARY_DIR}/test-results")
file(MAKE_DIRECTORY "${HUB_TEST_RESULTS_DIR}")

file(STRINGS "${HUB_PEERS_TABLE}" hub_peer_rows REGEX "^[^#]")
foreach(row IN LISTS hub_peer_rows)
  string(REPLACE "\t" ";" fields "${row}")
  list(LENGTH fields count)
  if(count EQUAL 3)
    list(GET fields 0 item)
    list(GET fields 1 kind)
    list(GET fields 2 by)
    set(HUB_PEER_KIND_${item} "${kind}")
    set(HUB_PEER_BY_${item} "${by}")
  endif()
endforeach()

# hub_peer_missing(<out> <item>...)
#   Sets <out> to the text for the first missing item, or to "" when all are
#   here. Programs are looked up now and their paths kept in HUB_PEER_<item>.
function(hub_peer_missing out)
  foreach(item IN LISTS ARGN)
    if(NOT DEFINED HUB_PEER_KIND_${item})
      message(FATAL_ERROR "${item} is not listed in ${HUB_PEERS_TABLE}: add it with what provides it")
    endif()
    set(kind "${HUB_PEER_KIND_${item}}")
    set(by "${HUB_PEER_BY_${item}}")
    set(here FALSE)
    if(kind STREQUAL "program")
      string(MAKE_C_IDENTIFIER "HUB_PEER_${item}" var)
      find_program(${var} "${item}")
      if(${var})
        set(here TRUE)
      endif()
    elseif(kind STREQUAL "file" AND EXISTS "${item}")
      set(here TRUE)
    elseif(kind STREQUAL "npm" AND IS_DIRECTORY "${PROJECT_SOURCE_DIR}/tests/node/node_modules/${item}")
      set(here TRUE)
    elseif(kind STREQUAL "shared" AND IS_DIRECTORY "${HUB_SHARED_DIR}/${item}")
      file(GLOB_RECURSE files LIST_DIRECTORIES false "${HUB_SHARED_DIR}/${item}/*")
      if(files)
        set(here TRUE)
      endif()
    elseif(kind STREQUAL "python")
      # Python modules are checked by the scripts themselves when they run.
      set(here TRUE)
    endif()
    if(NOT here)
      if(kind STREQUAL "shared")
        set(${out} "${HUB_SHARED_DIR}/${item} is missing or empty: it comes with the shared folder beside the clone (set HUB_SHARED_DIR where it is elsewhere)" PARENT_SCOPE)
      elseif(kind STREQUAL "npm")
        set(${out} "the npm package ${item} is missing from ${PROJECT_SOURCE_DIR}/tests/node/node_modules: scripts/install-deps.sh installs it (npm ci in tests/node)" PARENT_SCOPE)
      else()
        set(${out} "${item} is missing: scripts/install-deps.sh installs ${by}" PARENT_SCOPE)
      endif()
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# hub_shared_seeds(<out> <item> <fallback> <what>)
#   A shared folder for <what> (a fuzz replay's seeds) to read, or <fallback>
#   where the shared folder lacks it; with HUB_REQUIRE_PEERS that fails.
function(hub_shared_seeds out item fallback what)
  hub_peer_missing(why "${item}")
  if(why STREQUAL "")
    set(${out} "${HUB_SHARED_DIR}/${item}" PARENT_SCOPE)
  elseif(HUB_REQUIRE_PEERS)
    message(FATAL_ERROR "${what} cannot replay the shared folder: ${why}")
  else()
    set(${out} "${fallback}" PARENT_SCOPE)
  endif()
endfunction()

# hub_peer_program(<item>)
#   The full path of a program the table lists, for a test's command line;
#   a program that is missing gives its bare name (the test that names it
#   is registered as a skip or fails configuring, through hub_peer_test).
function(hub_peer_program out item)
  hub_peer_missing(why "${item}")
  string(MAKE_C_IDENTIFIER "HUB_PEER_${item}" var)
  if(why STREQUAL "" AND ${var})
    set(${out} "${${var}}" PARENT_SCOPE)
  else()
    set(${out} "${item}" PARENT_SCOPE)
  endif()
endfunction()

# hub_peer_test(NAME <name> NEEDS <item>... COMMAND <command>...
#               [WORKING_DIRECTORY <dir>] [LABELS <label>...] [TIMEOUT <s>]
#               [ENVIRONMENT <VAR=value>...] [RESULTS gtest|node] [COST <s>])
#   add_test for a check with other programs. Every test gets HUB_SHARED_DIR
#   and HUB_REQUIRE_PEERS in its environment and may exit 77 to be skipped
#   (the scripts' helpers do that, naming what is missing). RESULTS names
#   what writes the per-case results the summary counts: a GoogleTest program
#   (--gtest_output) or Node's test runner (a JUnit reporter). COST, for a
#   test that takes long, is its seconds in a 2-core CI run, so that CTest
#   starts it early (cmake/GTestSuites.cmake says why).
function(hub_peer_test)
  cmake_parse_arguments(ARG "" "NAME;WORKING_DIRECTORY;TIMEOUT;RESULTS;COST" "NEEDS;COMMAND;LABELS;ENVIRONMENT" ${ARGN})
  hub_peer_missing(why ${ARG_NEEDS})
  set(command ${ARG_COMMAND})
  if(NOT why STREQUAL "")
    if(HUB_REQUIRE_PEERS)
      message(FATAL_ERROR "${ARG_NAME} cannot run: ${why}")
    endif()
    set(command sh -c "echo \"SKIP: $0\"; exit 77" "${why}")
  elseif(ARG_RESULTS STREQUAL "gtest")
    list(APPEND command "--gtest_output=xml:${HUB_TEST_RESULTS_DIR}/${ARG_NAME}.xml")
  elseif(ARG_RESULTS STREQUAL "node")
    # Node's options go before the script, which is the command's last word.
    list(POP_BACK command script)
    list(APPEND command --test-reporter=spec --test-reporter-destination=stdout
         --test-reporter=junit "--test-reporter-destination=${HUB_TEST_RESULTS_DIR}/${ARG_NAME}.xml" "${script}")
  endif()
  if(ARG_WORKING_DIRECTORY)
    add_test(NAME ${ARG_NAME} COMMAND ${command} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY})
  else()
    add_test(NAME ${ARG_NAME} COMMAND ${command})
  endif()
  set(env "HUB_SHARED_DIR=${HUB_SHARED_DIR}" ${ARG_ENVIRONMENT})
  set_tests_properties(${ARG_NAME} PROPERTIES SKIP_RETURN_CODE 77 ENVIRONMENT "${env}")
  if(ARG_LABELS)
    set_tests_properties(${ARG_NAME} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_TIMEOUT)
    set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT})
  endif()
  if(ARG_COST)
    set_tests_properties(${ARG_NAME} PROPERTIES COST ${ARG_COST})
  endif()
endfunction()
