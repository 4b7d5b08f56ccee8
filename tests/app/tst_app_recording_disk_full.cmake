target_include_directories(app_recording_disk_full PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio)
set_tests_properties(app_recording_disk_full PROPERTIES RESOURCE_LOCK pulseaudio)
set_tests_properties(app_recording_disk_full PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
