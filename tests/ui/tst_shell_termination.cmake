set_tests_properties(shell_termination PROPERTIES RESOURCE_LOCK pulseaudio)
set_tests_properties(shell_termination PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
