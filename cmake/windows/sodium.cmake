# libsodium as a static library for the Windows build. Its source package has no configure
# script (only autotools input), so this small project compiles its sources directly with the
# answers configure would give for x86_64 Windows with gcc. Vector code is limited to SSE2,
# which every x86_64 processor has; the rest falls back to portable C.
# Used by scripts/setup-windows as the CMakeLists.txt of the unpacked source tree.
cmake_minimum_required(VERSION 3.25)
project(sodium LANGUAGES C)

file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/libsodium/*.c)
add_library(sodium STATIC ${sources})
set(include_dir ${CMAKE_SOURCE_DIR}/src/libsodium/include)
configure_file(${CMAKE_SOURCE_DIR}/builds/msvc/version.h ${include_dir}/sodium/version.h COPYONLY)
target_include_directories(sodium PRIVATE ${include_dir} ${include_dir}/sodium)
target_compile_definitions(sodium PRIVATE
    CONFIGURED=1 SODIUM_STATIC SODIUM_EXPORT= NATIVE_LITTLE_ENDIAN
    HAVE_TI_MODE HAVE_CPUID HAVE_INLINE_ASM HAVE_ATOMIC_OPS HAVE_EMMINTRIN_H HAVE_INTRIN_H
    HAVE_ALLOCA HAVE_C_VARARRAYS)
target_compile_options(sodium PRIVATE -O2 -fno-strict-aliasing -fwrapv -fvisibility=hidden
    -Wno-unknown-pragmas)

install(TARGETS sodium ARCHIVE DESTINATION lib)
install(DIRECTORY ${include_dir}/ DESTINATION include
    FILES_MATCHING PATTERN "*.h" PATTERN "private" EXCLUDE)
