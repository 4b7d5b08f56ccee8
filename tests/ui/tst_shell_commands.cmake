add_dependencies(shell_commands merivane)
# The real recorder runs on the PulseAudio null sinks; the program's name is taken; the
# real program reads the keyring's Google and CRM items, which other tests write.
set_tests_properties(shell_commands PROPERTIES RESOURCE_LOCK "pulseaudio;merivane_name;google_token_item;citavo_token_item")
set_tests_properties(shell_commands PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
