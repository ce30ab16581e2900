# bench_patch makes patches with the publisher's own code and publishes with it.
target_link_libraries(bench_${name} PRIVATE vestrel_publish)
