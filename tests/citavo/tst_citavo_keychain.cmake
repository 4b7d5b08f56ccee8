# Shares the keyring's one CRM item with the tests that run the real program.
set_tests_properties(citavo_keychain PROPERTIES RESOURCE_LOCK citavo_token_item)
