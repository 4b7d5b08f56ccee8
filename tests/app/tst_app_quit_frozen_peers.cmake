# A small X session manager (XSMP) the test's application joins.
pkg_check_modules(XSMP REQUIRED IMPORTED_TARGET sm ice)
add_executable(xsmp_session_manager ${CMAKE_CURRENT_SOURCE_DIR}/xsmp_session_manager.cpp)
target_link_libraries(xsmp_session_manager PRIVATE PkgConfig::XSMP)
add_dependencies(app_quit_frozen_peers xsmp_session_manager)
target_compile_definitions(app_quit_frozen_peers PRIVATE XSMP_SESSION_MANAGER="$<TARGET_FILE:xsmp_session_manager>")
target_link_libraries(app_quit_frozen_peers PRIVATE Qt6::Widgets)
target_include_directories(app_quit_frozen_peers PRIVATE ${PROJECT_SOURCE_DIR}/tests/audio)
set_tests_properties(app_quit_frozen_peers PROPERTIES RESOURCE_LOCK pulseaudio)
set_tests_properties(app_quit_frozen_peers PROPERTIES TIMEOUT 600) # a guard against hangs; heavy on a small loaded machine
