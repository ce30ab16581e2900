# The libraries of the Windows build, from the prefix scripts/setup-windows fills, as the same
# imported targets the Linux build gets from its find modules. Static libraries link in
# dependency order: each target names what it needs after itself.
set(prefix "${VESTREL_WINDOWS_PREFIX}")
if(NOT EXISTS "${prefix}/lib/libcurl.a")
    message(FATAL_ERROR "No Windows libraries in '${prefix}': run scripts/setup-windows "
                        "(or set VESTREL_WINDOWS_PREFIX)")
endif()

find_package(ZLIB REQUIRED)

function(vestrel_static_import target library)
    add_library(${target} STATIC IMPORTED GLOBAL)
    set_target_properties(${target} PROPERTIES
        IMPORTED_LOCATION "${prefix}/lib/${library}"
        INTERFACE_INCLUDE_DIRECTORIES "${prefix}/include")
    if(ARGN)
        set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${ARGN}")
    endif()
endfunction()

vestrel_static_import(vestrel_windows::lzma liblzma.a)
vestrel_static_import(vestrel_windows::nghttp2 libnghttp2.a ws2_32)
vestrel_static_import(CURL::libcurl libcurl.a
    vestrel_windows::nghttp2 ZLIB::ZLIB ws2_32 crypt32 secur32 bcrypt wldap32 iphlpapi advapi32)
vestrel_static_import(Zstd::Zstd libzstd.a)
vestrel_static_import(LibArchive::LibArchive libarchive.a
    vestrel_windows::lzma ZLIB::ZLIB bcrypt advapi32)
set(CURL_FOUND TRUE)
set(LibArchive_FOUND TRUE)
