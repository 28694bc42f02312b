# Run by CTest, not by CMake: registers one CTest test per GoogleTest suite of
# a test program, each running the program once with a filter for its suite.
# hub_test writes a small file that sets the variables below and includes
# this one.
#   HUB_SUITE_PROGRAM   the test program
#   HUB_SUITE_LABEL     the module's label, also the prefix of the test names
#   HUB_SUITE_TIMEOUT   seconds a whole suite may take
#   HUB_SUITE_ENV       ENVIRONMENT items for every suite (a list, may be empty)
#   HUB_SUITE_RESULTS   the folder each suite writes its GoogleTest XML to,
#                       which scripts/test_summary.py counts cases from
#   HUB_SUITE_COSTS     suite names and their seconds, for the suites that
#                       take long (a list of pairs, may be empty)
#
# CTest starts the tests with the highest COST first and otherwise keeps
# their order, and a fresh tree has no timings of its own: without a cost a
# long suite near the end of the list would run alone after all the others
# have finished, with the other cores idle.
#
# A program start under the sanitizers costs a tenth to a third of a second,
# most of it loading and, at exit, the leak check; once a suite rather than
# once a test keeps that from adding up over thousands of tests.
if(NOT EXISTS "${HUB_SUITE_PROGRAM}")
  add_test("${HUB_SUITE_LABEL}:NOT_BUILT" "${HUB_SUITE_PROGRAM}")
  return()
endif()
execute_process(COMMAND "${HUB_SUITE_PROGRAM}" --gtest_list_tests
                OUTPUT_VARIABLE listing ERROR_VARIABLE listing_error RESULT_VARIABLE listed TIMEOUT 60)
if(NOT listed EQUAL 0)
  # A test that fails and shows why the listing did.
  add_test("${HUB_SUITE_LABEL}:LISTING_FAILED" "${HUB_SUITE_PROGRAM}" --gtest_list_tests)
  set_tests_properties("${HUB_SUITE_LABEL}:LISTING_FAILED" PROPERTIES LABELS "${HUB_SUITE_LABEL}")
  return()
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
foreach(line IN LISTS lines)
  # Suite lines start in the first column and end with a dot, perhaps
  # followed by a comment ("Suite/0.  # TypeParam = int").
  # Suites named DISABLED_ are left out: a test program starts them itself
  # (a child that must run inside a private session, say).
  if(line MATCHES "^DISABLED_")
    continue()
  endif()
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    set(name "${HUB_SUITE_LABEL}:${suite}")
    # Parameterised suites are named "Prefix/Suite": the file name keeps no slash.
    string(REPLACE "/" "_" results "${name}")
    add_test("${name}" "${HUB_SUITE_PROGRAM}" "--gtest_filter=${suite}.*" "--gtest_output=xml:${HUB_SUITE_RESULTS}/${results}.xml")
    set_tests_properties("${name}" PROPERTIES LABELS "${HUB_SUITE_LABEL}" TIMEOUT "${HUB_SUITE_TIMEOUT}")
    if(HUB_SUITE_ENV)
      set_tests_properties("${name}" PROPERTIES ENVIRONMENT "${HUB_SUITE_ENV}")
    endif()
    list(FIND HUB_SUITE_COSTS "${suite}" at)
    if(at GREATER_EQUAL 0)
      math(EXPR at "${at} + 1")
      list(GET HUB_SUITE_COSTS ${at} cost)
      set_tests_properties("${name}" PROPERTIES COST "${cost}")
    endif()
  endif()
endforeach()
