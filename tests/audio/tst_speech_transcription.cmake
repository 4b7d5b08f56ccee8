# A guard against hangs; heavy on a small loaded machine, where Qt's own per-function
# watchdog (5 minutes) would otherwise end a slow but healthy run first.
set_tests_properties(speech_transcription PROPERTIES TIMEOUT 1200 ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=1100000")
