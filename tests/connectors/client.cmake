# The MCP client: its texts and parsers, and real servers over stdio and
# streamable HTTP (server-everything and an SDK server of our own).
hub_test(connectors_client
  SOURCES client_texts_test.cpp client_stdio_test.cpp client_http_test.cpp client_http_answers_test.cpp
  DEPS hub::connectors_client hub::core hub::runtime connectors_test_support hub_testing)
