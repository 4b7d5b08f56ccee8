target_include_directories(bench_recording_cpu PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio)
