# Its own X server and window manager; another launch reaches it on the session bus.
# A function waits for several windows, each up to XvfbTest::exposeTimeoutMs on a loaded
# machine: QTest's own limit of 5 minutes a function would end it before a wait says why.
set_tests_properties(window_focus PROPERTIES RESOURCE_LOCK pulseaudio TIMEOUT 1200
                     ENVIRONMENT QTEST_FUNCTION_TIMEOUT=900000)
# Once more on a small screen, where the windows have to be fitted to it.
add_test(NAME window_focus_small_screen COMMAND window_focus)
set_tests_properties(window_focus_small_screen PROPERTIES
                     ENVIRONMENT "MERIVANE_XVFB_SCREEN=900x600x24;QTEST_FUNCTION_TIMEOUT=900000"
                     RESOURCE_LOCK pulseaudio TIMEOUT 1200 LABELS "pulse;x11;dbus")
