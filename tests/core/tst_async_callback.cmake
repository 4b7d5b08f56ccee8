target_link_libraries(async_callback PRIVATE QCoro6::Core)
