# Its own X server and window manager; the model's player reaches the test's sound server.
set_tests_properties(small_screen PROPERTIES RESOURCE_LOCK pulseaudio TIMEOUT 900)
