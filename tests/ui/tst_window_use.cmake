# Its own X server and window manager; the model's player reaches the test's sound server.
set_tests_properties(window_use PROPERTIES RESOURCE_LOCK pulseaudio TIMEOUT 600)
