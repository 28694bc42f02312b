# The registry's core: the store file, the secrets, the organisation policy,
# resolution, refusal and slugs.
hub_test(connectors_registry
  SOURCES registry/store_test.cpp registry/resolve_test.cpp registry/secrets_test.cpp registry/secrets_keyring_test.cpp registry/policy_test.cpp
  DEPS hub::connectors hub::session hub::platform hub::pptx_file hub::runtime hub::core hub_testing Threads::Threads)
