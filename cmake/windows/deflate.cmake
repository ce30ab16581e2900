# libdeflate as a static library for the Windows build (a peer in the CRC-32 benchmark). Its
# source package builds with a plain Makefile; this project compiles the same sources, with
# the processor features chosen at run time as upstream does.
# Used by scripts/setup-windows as the CMakeLists.txt of the unpacked source tree.
cmake_minimum_required(VERSION 3.25)
project(deflate LANGUAGES C)

file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/lib/*.c ${CMAKE_SOURCE_DIR}/lib/x86/*.c)
add_library(deflate STATIC ${sources})
target_include_directories(deflate PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(deflate PRIVATE -O2 -fvisibility=hidden)

install(TARGETS deflate ARCHIVE DESTINATION lib)
install(FILES ${CMAKE_SOURCE_DIR}/libdeflate.h DESTINATION include)
