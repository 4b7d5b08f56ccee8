# Seeds its calendars in the running Evolution Data Server, like the calendar tests.
# Run it inside the test environment: scripts/test-env build/bench/bench_calendar_read
target_sources(bench_calendar_read PRIVATE ${PROJECT_SOURCE_DIR}/tests/calendar/EdsFixture.cpp)
target_include_directories(bench_calendar_read PRIVATE ${PROJECT_SOURCE_DIR}/tests/calendar)
