set_tests_properties(speech_transcription PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
