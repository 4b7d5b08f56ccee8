set_tests_properties(aac_track_file PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
