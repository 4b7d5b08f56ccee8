# A guard against hangs only: two private X servers start, which a loaded machine may take long to do.
set_tests_properties(x11_active_window_monitor PROPERTIES TIMEOUT 900)
