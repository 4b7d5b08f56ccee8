set_tests_properties(meeting_load_cache PROPERTIES TIMEOUT 600) # heavy: many launches over real libraries, on a loaded two-core machine
