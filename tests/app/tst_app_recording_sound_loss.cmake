target_include_directories(app_recording_sound_loss PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio)
set_tests_properties(app_recording_sound_loss PROPERTIES RESOURCE_LOCK pulseaudio)
set_tests_properties(app_recording_sound_loss PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
