add_dependencies(sound_system_changes track_recording_helper)
target_compile_definitions(sound_system_changes PRIVATE TRACK_RECORDING_HELPER="$<TARGET_FILE:track_recording_helper>")
set_tests_properties(sound_system_changes PROPERTIES RESOURCE_LOCK pulseaudio)
set_tests_properties(sound_system_changes PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
# The output switch, the server's restart and a stream the server ends once more, with
# the test, its sound server and its players on one core shared with a loop that never
# rests, as on a loaded machine; on PipeWire too.
set(sound_system_changes_loaded_cases systemAudioFollowsTheOutputInUse aRestartedServerIsRecordedAgain
    aStreamEndedOnTheSameDeviceTellsNoChange)
add_test(NAME sound_system_changes_loaded COMMAND sound_system_changes ${sound_system_changes_loaded_cases})
set_tests_properties(sound_system_changes_loaded PROPERTIES RESOURCE_LOCK pulseaudio TIMEOUT 600
                     ENVIRONMENT MERIVANE_TEST_PINNED=1)
merivane_label_test(sound_system_changes_loaded)
merivane_pipewire_twin(sound_system_changes_loaded TARGET sound_system_changes ARGS ${sound_system_changes_loaded_cases})
