# Packages for `cpack -G TGZ` and `cpack -G DEB`, built from the install rules of the targets
# (the launcher, vestrel-publish, the desktop entry and the icon each install themselves).
#
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/release
#   (cd build/release && cpack -G DEB && cpack -G TGZ)
#
# On Windows `cpack -G ZIP` makes vestrel-VERSION-windows-x86_64.zip: one folder holding
# vestrel.exe and vestrel-publish.exe, which an operator drops into the game folder (no
# installer: the launcher lives there and replaces itself).
if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_NAME "vestrel")
    set(CPACK_PACKAGE_VENDOR "Vestrel")
    set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
    set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Launcher and updater for an online game's client")
    set(CPACK_PACKAGE_FILE_NAME "vestrel-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR}")
    set(CPACK_STRIP_FILES ON)
    set(CPACK_PACKAGE_CHECKSUM SHA256)
    set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")
    include(CPack)
    return()
endif()

include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/docs/operators.md
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vestrel)

set(CPACK_PACKAGE_NAME "vestrel")
set(CPACK_PACKAGE_VENDOR "Vestrel")
set(CPACK_PACKAGE_CONTACT "Vestrel maintainers <maintainers@vestrel.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Launcher and updater for an online game's client")
set(CPACK_PACKAGE_DESCRIPTION
    "Vestrel is the launcher a player keeps in the game's folder: it shows the operator's news, \
brings every client file up to date from the operator's update directory over HTTP, replaces \
its own executable when a newer one is published, edits the game's display options and starts \
the game (through Wine for a Windows client). vestrel-publish turns a client folder into the \
update directory the launcher reads.")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_INSTALL_DIRECTORY "vestrel")
set(CPACK_SOURCE_IGNORE_FILES "/build/;/\\\\.git/")

# The tarball unpacks into one folder, vestrel-VERSION-ARCH/, holding bin/ and share/.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)

set(CPACK_DEBIAN_PACKAGE_NAME "vestrel")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "games")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://vestrel.example/")
# dpkg-shlibdeps names the library packages the binaries link. The news view's module, which
# alone links Qt WebEngine, is embedded in the launcher and loaded at run time, so dpkg-shlibdeps
# cannot see it: its libraries and QtWebEngineProcess, which the page runs in, are named here.
# Wine is only needed for a Windows client.
set(vestrel_webengine_depends "")
if(VESTREL_BUILD_UI)
    set(vestrel_qt "${Qt6_VERSION_MAJOR}.${Qt6_VERSION_MINOR}")
    set(vestrel_webengine_depends "libqt6webenginewidgets6 (>= ${vestrel_qt}), \
libqt6webenginecore6 (>= ${vestrel_qt}), libqt6webenginecore6-bin (>= ${vestrel_qt})")
endif()
find_program(VESTREL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VESTREL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "${vestrel_webengine_depends}")
else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libcurl4, libarchive13")
    if(VESTREL_BUILD_UI)
        string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
               ", libqt6core6, libqt6gui6, libqt6widgets6, libqt6network6, \
${vestrel_webengine_depends}")
    endif()
endif()
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "wine")

include(CPack)
