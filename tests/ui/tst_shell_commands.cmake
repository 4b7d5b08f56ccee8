add_dependencies(shell_commands merivane)
# The real recorder runs on the PulseAudio null sinks; the program's name is taken.
set_tests_properties(shell_commands PROPERTIES RESOURCE_LOCK "pulseaudio;merivane_name")
set_tests_properties(shell_commands PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
