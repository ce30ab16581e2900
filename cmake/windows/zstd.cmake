# libzstd as a static library for the Windows build (patches: the launcher applies them, the
# publisher makes them). The source package's own CMake build also makes its programs and a
# shared library; this compiles the library's sources alone, with its worker threads on and
# without the Linux-only assembly decoder.
# Used by scripts/setup-windows as the CMakeLists.txt of the unpacked source tree.
cmake_minimum_required(VERSION 3.25)
project(zstd LANGUAGES C)

file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/lib/common/*.c
     ${CMAKE_SOURCE_DIR}/lib/compress/*.c ${CMAKE_SOURCE_DIR}/lib/decompress/*.c)
add_library(zstd STATIC ${sources})
target_include_directories(zstd PRIVATE ${CMAKE_SOURCE_DIR}/lib ${CMAKE_SOURCE_DIR}/lib/common)
target_compile_definitions(zstd PRIVATE ZSTD_MULTITHREAD ZSTD_DISABLE_ASM)
target_compile_options(zstd PRIVATE -O3)

install(TARGETS zstd ARCHIVE DESTINATION lib)
install(FILES ${CMAKE_SOURCE_DIR}/lib/zstd.h ${CMAKE_SOURCE_DIR}/lib/zstd_errors.h
        ${CMAKE_SOURCE_DIR}/lib/zdict.h DESTINATION include)
