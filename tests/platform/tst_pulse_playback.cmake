target_include_directories(pulse_playback PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio)
set_tests_properties(pulse_playback PROPERTIES RESOURCE_LOCK pulseaudio)
