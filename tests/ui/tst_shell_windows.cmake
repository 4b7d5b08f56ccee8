# Its own X server and window manager; the model's player reaches the test's sound server.
set_tests_properties(shell_windows PROPERTIES RESOURCE_LOCK pulseaudio TIMEOUT 900 LABELS "x11"
                     ENVIRONMENT QTEST_FUNCTION_TIMEOUT=600000)
# Once more on the screens where the window fills most or all of it.
foreach(screen 1280x800 900x600)
  add_test(NAME shell_windows_${screen} COMMAND shell_windows)
  set_tests_properties(shell_windows_${screen} PROPERTIES
                       ENVIRONMENT "MERIVANE_XVFB_SCREEN=${screen}x24;QTEST_FUNCTION_TIMEOUT=600000"
                       RESOURCE_LOCK pulseaudio TIMEOUT 900 LABELS "pulse;x11")
endforeach()
