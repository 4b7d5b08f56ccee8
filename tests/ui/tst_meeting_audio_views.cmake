# One case plays a real track into the test's sound server.
target_link_libraries(meeting_audio_views PRIVATE merivane_audio)
set_tests_properties(meeting_audio_views PROPERTIES RESOURCE_LOCK pulseaudio)
