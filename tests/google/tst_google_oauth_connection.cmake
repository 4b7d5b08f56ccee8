# Shares the one Google token item of the private keyring with the keychain test.
set_tests_properties(google_oauth_connection PROPERTIES RESOURCE_LOCK google_token_item)
