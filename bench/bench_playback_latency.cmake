target_include_directories(bench_playback_latency PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio)
