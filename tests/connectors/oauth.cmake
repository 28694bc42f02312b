# OAuth sign-in and tokens: URL rules against Node's own, the token endpoint
# and discovery against scripted servers, the loopback redirect, and the whole
# sign-in against a real OpenID provider guarding an SDK MCP server (Node peers).
hub_test(connectors_oauth
  SOURCES oauth_browser.cpp oauth_urls_test.cpp oauth_tokens_test.cpp oauth_discovery_test.cpp oauth_sign_in_test.cpp
          oauth_command_test.cpp oauth_end_to_end_test.cpp
  DEPS hub::connectors hub::connectors_oauth hub::auth hub::runtime hub::core hub::http_client hub::platform
       connectors_test_support hub_testing Threads::Threads)
