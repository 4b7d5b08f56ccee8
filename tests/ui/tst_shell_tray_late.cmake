add_dependencies(shell_tray_late fake_status_notifier_watcher)
target_compile_definitions(shell_tray_late PRIVATE
  FAKE_WATCHER="$<TARGET_FILE:fake_status_notifier_watcher>")
set_tests_properties(shell_tray_late PROPERTIES RESOURCE_LOCK "pulseaudio;tray_watcher")
set_tests_properties(shell_tray_late PROPERTIES TIMEOUT 600) # a guard against hangs: its windows may take long to be exposed on a loaded machine
