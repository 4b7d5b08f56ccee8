target_include_directories(app_transcription_teardown PRIVATE ${PROJECT_SOURCE_DIR}/tests/intelligence)
# A guard against hangs; heavy on a small loaded machine.
set_tests_properties(app_transcription_teardown PROPERTIES TIMEOUT 900 ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=800000")
