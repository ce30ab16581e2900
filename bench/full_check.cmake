# bench_full_check drives an update run through the program's Qt dispatcher; on Windows, which
# has no Qt build, through the tests' dispatcher on the main thread.
if(WIN32)
    target_sources(bench_full_check PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/test_dispatcher.cpp)
    target_include_directories(bench_full_check PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
else()
    target_link_libraries(bench_${name} PRIVATE vestrel_ui Qt6::Core)
endif()
