set_tests_properties(pulse_capture PROPERTIES RESOURCE_LOCK pulseaudio)
target_include_directories(pulse_capture PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio)
