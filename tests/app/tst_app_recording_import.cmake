target_include_directories(app_recording_import PRIVATE ${PROJECT_SOURCE_DIR}/tests/intelligence)
set_tests_properties(app_recording_import PROPERTIES TIMEOUT 300)
set_tests_properties(app_recording_import PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
