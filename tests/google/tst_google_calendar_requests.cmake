# Shares the one Google token item of the private keyring with the other Google tests.
set_tests_properties(google_calendar_requests PROPERTIES RESOURCE_LOCK google_token_item)
