# bench_startup_bare_win32: the bare window that bench/startup.sh --windows measures
# vestrel.exe against, with the same picture resources.
if(TARGET vestrel_ui_win32)
    target_sources(bench_${name} PRIVATE ${VESTREL_WIN32_RC})
    add_dependencies(bench_${name} vestrel_win32_icon)
    target_include_directories(bench_${name} PRIVATE ${VESTREL_WIN32_ART_DIRS})
    target_link_libraries(bench_${name} PRIVATE vestrel_ui_win32)
    target_link_options(bench_${name} PRIVATE -static -municode -mwindows)
else()
    set_target_properties(bench_${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
