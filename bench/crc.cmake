# bench_crc measures FileCRC32 against zlib's and libdeflate's CRC-32 over the same file.
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET libdeflate)
target_link_libraries(bench_crc PRIVATE ZLIB::ZLIB PkgConfig::LIBDEFLATE)
