# The settings page's state, its edits and the import from other AI clients.
hub_test(connectors_editing
  SOURCES settings_state_test.cpp editing_test.cpp import_test.cpp settings_policy_test.cpp settings_live_test.cpp
  DEPS hub::connectors hub::mcp hub::session hub::core hub::runtime hub_testing)
target_compile_definitions(test_connectors_editing PRIVATE
  HUB_IMPORT_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/import"
  HUB_EDITING_FIXTURES="${CMAKE_CURRENT_SOURCE_DIR}/fixtures/editing")
