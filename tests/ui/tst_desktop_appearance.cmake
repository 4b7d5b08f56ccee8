add_executable(fake_appearance_portal fake_appearance_portal.cpp)
target_link_libraries(fake_appearance_portal PRIVATE Qt6::Core Qt6::DBus)
add_dependencies(desktop_appearance fake_appearance_portal)
target_compile_definitions(desktop_appearance PRIVATE FAKE_PORTAL="$<TARGET_FILE:fake_appearance_portal>")
