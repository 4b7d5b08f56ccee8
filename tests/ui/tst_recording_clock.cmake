# Its own X server and window manager; the model's player reaches the test's sound server.
set_tests_properties(recording_clock PROPERTIES RESOURCE_LOCK pulseaudio TIMEOUT 600)
