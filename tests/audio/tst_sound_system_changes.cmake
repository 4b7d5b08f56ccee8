add_dependencies(sound_system_changes track_recording_helper)
target_compile_definitions(sound_system_changes PRIVATE TRACK_RECORDING_HELPER="$<TARGET_FILE:track_recording_helper>")
set_tests_properties(sound_system_changes PROPERTIES RESOURCE_LOCK pulseaudio)
set_tests_properties(sound_system_changes PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
