# Live connections: connecting with the header and token rules, tool lists for
# the chat, tool calls and the connection test, against scripted servers and
# real MCP servers (Node peers).
hub_test(connectors_live
  SOURCES live_fixture.cpp live_cap_test.cpp live_connect_test.cpp live_lists_test.cpp live_calls_test.cpp
          live_peers_test.cpp address_recorder.cpp secret_address_test.cpp
  DEPS hub::connectors hub::connectors_oauth hub::runtime hub::core connectors_test_support hub_testing Threads::Threads)
