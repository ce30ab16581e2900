# bench_full_check drives an update run through the program's Qt dispatcher.
target_link_libraries(bench_${name} PRIVATE vestrel_ui Qt6::Core)
