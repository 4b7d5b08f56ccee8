# A second process changes an event while the test watches; every test of the
# desktop calendar service seeds the one shared service and needs it to itself.
add_executable(eds_calendar_touch ${CMAKE_CURRENT_SOURCE_DIR}/eds_calendar_touch.cpp)
target_link_libraries(eds_calendar_touch PRIVATE merivane_platform)
add_dependencies(calendar_eds_store eds_calendar_touch)
target_compile_definitions(calendar_eds_store PRIVATE
  EDS_CALENDAR_TOUCH="$<TARGET_FILE:eds_calendar_touch>")
set_tests_properties(calendar_eds_store PROPERTIES RESOURCE_LOCK eds_calendars)
target_sources(calendar_eds_store PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/EdsFixture.cpp)
