# Cross build for 64-bit Windows with the mingw-w64 posix-threads compilers (std::thread needs
# them). The libraries come from the prefix scripts/setup-windows fills; programs run under
# Wine through scripts/wine-run, so ctest and test discovery work as on Linux.
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The prefix is VESTREL_WINDOWS_PREFIX (a cache variable or the environment), by default the one
# scripts/setup-windows built last.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)
set(CMAKE_AR ${triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${triple}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT VESTREL_WINDOWS_PREFIX)
    if(DEFINED ENV{VESTREL_WINDOWS_PREFIX})
        set(VESTREL_WINDOWS_PREFIX "$ENV{VESTREL_WINDOWS_PREFIX}")
    else()
        set(VESTREL_WINDOWS_PREFIX "$ENV{HOME}/.cache/vestrel-windows/current")
    endif()
endif()
get_filename_component(VESTREL_WINDOWS_PREFIX "${VESTREL_WINDOWS_PREFIX}" REALPATH)
set(VESTREL_WINDOWS_PREFIX "${VESTREL_WINDOWS_PREFIX}" CACHE PATH
    "Prefix of the cross-built libraries (scripts/setup-windows)")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VESTREL_WINDOWS_PREFIX)

# Headers and libraries only from the mingw sysroot and our prefix, never from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${triple} "${VESTREL_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config (used for some libraries) reads only the prefix's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} "${VESTREL_WINDOWS_PREFIX}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ZLIB_USE_STATIC_LIBS ON)

# Everything is linked statically: one .exe that needs no DLL beside it. The libraries'
# headers are told so, or they would declare their functions as DLL imports.
set(static_defines
    "-DLZMA_API_STATIC -DLIBARCHIVE_STATIC -DCURL_STATICLIB -DNGHTTP2_STATICLIB -DSODIUM_STATIC")
# Windows keeps the stack aligned to 16 bytes only, and gcc cannot realign it there for the
# 32- and 64-byte vectors of AVX2 and AVX-512 code (the CRC-32 folding, libdeflate, libsodium):
# an aligned spill would fault. The assembler makes every vector move an unaligned one, which
# costs nothing on aligned data.
set(vector_moves "-Wa,-muse-unaligned-vector-move")
set(CMAKE_C_FLAGS_INIT "${static_defines} ${vector_moves}")
set(CMAKE_CXX_FLAGS_INIT "${static_defines} ${vector_moves}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# The Windows libraries libcurl (Schannel, sockets), libarchive and libsodium (random bytes,
# hashes) call; last on every link line, after the static libraries that need them.
set(windows_libraries "-lbcrypt -lcrypt32 -lsecur32 -lws2_32 -lwldap32 -liphlpapi -ladvapi32")
set(CMAKE_C_STANDARD_LIBRARIES "${windows_libraries}" CACHE STRING "")
set(CMAKE_CXX_STANDARD_LIBRARIES "${windows_libraries}" CACHE STRING "")

# Test programs and test discovery run under Wine.
get_filename_component(vestrel_root "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${vestrel_root}/scripts/wine-run")
