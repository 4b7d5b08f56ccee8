add_dependencies(sound_system_changes track_recording_helper)
target_compile_definitions(sound_system_changes PRIVATE TRACK_RECORDING_HELPER="$<TARGET_FILE:track_recording_helper>")
set_tests_properties(sound_system_changes PROPERTIES RESOURCE_LOCK pulseaudio)
set_tests_properties(sound_system_changes PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
# The output switch once more with the test, its sound server and its players on one
# core shared with a loop that never rests, as on a loaded machine.
add_test(NAME sound_system_changes_loaded COMMAND sound_system_changes systemAudioFollowsTheOutputInUse)
set_tests_properties(sound_system_changes_loaded PROPERTIES RESOURCE_LOCK pulseaudio TIMEOUT 600
                     ENVIRONMENT MERIVANE_TEST_PINNED=1)
merivane_label_test(sound_system_changes_loaded)
