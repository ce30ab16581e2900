# bench_shape measures the window outline built from the real background picture.
target_link_libraries(bench_${name} PRIVATE vestrel_ui Qt6::Gui)
