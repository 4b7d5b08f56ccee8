add_executable(fake_mpris_player ${CMAKE_CURRENT_SOURCE_DIR}/fake_mpris_player.cpp)
target_link_libraries(fake_mpris_player PRIVATE Qt6::Core Qt6::DBus)
add_dependencies(media_pause_service fake_mpris_player)
target_compile_definitions(media_pause_service PRIVATE FAKE_MPRIS_PLAYER="$<TARGET_FILE:fake_mpris_player>")
set_tests_properties(media_pause_service PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
