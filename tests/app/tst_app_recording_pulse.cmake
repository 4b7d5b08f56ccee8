target_include_directories(app_recording_pulse PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio ${PROJECT_SOURCE_DIR}/tests/intelligence)
set_tests_properties(app_recording_pulse PROPERTIES RESOURCE_LOCK pulseaudio TIMEOUT 300)
set_tests_properties(app_recording_pulse PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
