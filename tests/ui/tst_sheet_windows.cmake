set_tests_properties(sheet_windows PROPERTIES TIMEOUT 600) # a guard against hangs: its windows may take long to be exposed under a window manager on a loaded machine
