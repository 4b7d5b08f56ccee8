set_tests_properties(dual_track_recorder PROPERTIES RESOURCE_LOCK pulseaudio)
set_tests_properties(dual_track_recorder PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
