# Shares the one Google token item of the private keyring with the connection test.
set_tests_properties(google_oauth_keychain PROPERTIES RESOURCE_LOCK google_token_item)
