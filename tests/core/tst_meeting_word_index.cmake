set_tests_properties(meeting_word_index PROPERTIES TIMEOUT 600) # heavy: every filter answer key by key against a reference, on a loaded two-core machine
