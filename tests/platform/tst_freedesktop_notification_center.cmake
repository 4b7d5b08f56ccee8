# The fake notification server, shared by every test that needs one. They take
# the lock because only one process can own the name on the test session bus.
add_executable(fake_notification_server ${CMAKE_CURRENT_SOURCE_DIR}/fake_notification_server.cpp)
target_link_libraries(fake_notification_server PRIVATE Qt6::Core Qt6::DBus)

function(merivane_use_fake_notification_server test)
  add_dependencies(${test} fake_notification_server)
  target_include_directories(${test} PRIVATE ${PROJECT_SOURCE_DIR}/tests/platform)
  target_compile_definitions(${test} PRIVATE FAKE_NOTIFICATION_SERVER="$<TARGET_FILE:fake_notification_server>")
  set_tests_properties(${test} PROPERTIES RESOURCE_LOCK notification_server)
endfunction()

merivane_use_fake_notification_server(freedesktop_notification_center)
