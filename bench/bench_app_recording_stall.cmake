target_link_libraries(bench_app_recording_stall PRIVATE merivane_app merivane_app_testsupport)
target_include_directories(bench_app_recording_stall PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio
  ${PROJECT_SOURCE_DIR}/tests/intelligence)
