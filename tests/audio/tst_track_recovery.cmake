add_executable(track_recording_helper ${CMAKE_CURRENT_LIST_DIR}/TrackRecordingHelper.cpp)
target_link_libraries(track_recording_helper PRIVATE merivane_audio)
add_dependencies(track_recovery track_recording_helper)
target_compile_definitions(track_recovery PRIVATE TRACK_RECORDING_HELPER="$<TARGET_FILE:track_recording_helper>")
set_tests_properties(track_recovery PROPERTIES RESOURCE_LOCK pulseaudio)
set_tests_properties(track_recovery PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
