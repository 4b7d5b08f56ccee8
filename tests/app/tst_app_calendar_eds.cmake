# The model over the test run's real Evolution Data Server, with calendars the test seeds;
# it needs the one shared calendar service to itself, like the calendar store's own tests.
target_sources(app_calendar_eds PRIVATE ${PROJECT_SOURCE_DIR}/tests/calendar/EdsFixture.cpp)
target_include_directories(app_calendar_eds PRIVATE ${PROJECT_SOURCE_DIR}/tests/calendar)
set_tests_properties(app_calendar_eds PROPERTIES RESOURCE_LOCK eds_calendars)
