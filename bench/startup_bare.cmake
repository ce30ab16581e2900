# bench_startup_bare: the bare window that bench/startup.sh measures the launcher against.
if(TARGET vestrel_ui)
    target_link_libraries(bench_${name} PRIVATE vestrel_ui)
else()
    set_target_properties(bench_${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
