target_link_libraries(bench_app_launch PRIVATE merivane_ui)
# The stand-in portal and tray watcher that --hung-peers stops.
if(TARGET fake_appearance_portal AND TARGET fake_status_notifier_watcher)
  add_dependencies(bench_app_launch fake_appearance_portal fake_status_notifier_watcher)
  target_compile_definitions(bench_app_launch PRIVATE
    MERIVANE_BENCH_PORTAL="$<TARGET_FILE:fake_appearance_portal>"
    MERIVANE_BENCH_WATCHER="$<TARGET_FILE:fake_status_notifier_watcher>")
else()
  target_compile_definitions(bench_app_launch PRIVATE MERIVANE_BENCH_PORTAL="" MERIVANE_BENCH_WATCHER="")
endif()
