target_include_directories(app_quit_frozen_peers PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio)
set_tests_properties(app_quit_frozen_peers PROPERTIES RESOURCE_LOCK pulseaudio)
set_tests_properties(app_quit_frozen_peers PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
