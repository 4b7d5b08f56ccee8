# The MPRIS player program of the audio tests stands in for the user's music player.
add_dependencies(app_media_pause fake_mpris_player)
target_compile_definitions(app_media_pause PRIVATE FAKE_MPRIS_PLAYER="$<TARGET_FILE:fake_mpris_player>")
