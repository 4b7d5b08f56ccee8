# Many launches over real libraries: about three minutes alone under the sanitizers,
# several times that on a loaded two-core machine. The bounds only catch a hang, Qt's
# per-function watchdog (five minutes by default) among them.
set_tests_properties(meeting_load_cache PROPERTIES TIMEOUT 2400 ENVIRONMENT "QTEST_FUNCTION_TIMEOUT=2300000")
