target_include_directories(bench_app_recording_cpu PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(bench_app_recording_cpu PRIVATE Qt6::Widgets Qt6::Test)
# The real program, and a stand-in tray host so that closing the window leaves the tray.
add_dependencies(bench_app_recording_cpu merivane fake_status_notifier_watcher)
target_compile_definitions(bench_app_recording_cpu PRIVATE MERIVANE_BENCH_PROGRAM="$<TARGET_FILE:merivane>"
  MERIVANE_BENCH_WATCHER="$<TARGET_FILE:fake_status_notifier_watcher>")
# The speech the end-to-end test plays.
target_include_directories(bench_app_recording_cpu PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio)
