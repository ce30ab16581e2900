# bench_network_driver runs the engine with the tests' dispatcher (its thread is the UI thread).
target_sources(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/test_dispatcher.cpp)
target_include_directories(bench_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
