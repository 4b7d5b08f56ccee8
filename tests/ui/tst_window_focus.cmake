# Its own X server and window manager; another launch reaches it on the session bus.
set_tests_properties(window_focus PROPERTIES RESOURCE_LOCK pulseaudio TIMEOUT 600)
# Once more on a small screen, where the windows have to be fitted to it.
add_test(NAME window_focus_small_screen COMMAND window_focus)
set_tests_properties(window_focus_small_screen PROPERTIES ENVIRONMENT MERIVANE_XVFB_SCREEN=900x600x24
                     RESOURCE_LOCK pulseaudio TIMEOUT 600 LABELS "pulse;x11;dbus")
