set_tests_properties(meeting_audio_player PROPERTIES RESOURCE_LOCK pulseaudio)
set_tests_properties(meeting_audio_player PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
