add_executable(fake_status_notifier_watcher fake_status_notifier_watcher.cpp)
target_link_libraries(fake_status_notifier_watcher PRIVATE Qt6::Core Qt6::DBus)
add_dependencies(shell_tray fake_status_notifier_watcher)
target_compile_definitions(shell_tray PRIVATE
  FAKE_WATCHER="$<TARGET_FILE:fake_status_notifier_watcher>")
set_tests_properties(shell_tray PROPERTIES RESOURCE_LOCK "pulseaudio;tray_watcher")
set_tests_properties(shell_tray PROPERTIES TIMEOUT 600) # a guard against hangs: its windows may take long to be exposed on a loaded machine
