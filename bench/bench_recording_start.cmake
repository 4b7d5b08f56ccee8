target_include_directories(bench_recording_start PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio ${PROJECT_SOURCE_DIR}/tests/support)
