# package.cmake -- the Debian package, velorium_<version>_amd64.deb, made by CPack from the same install
# rules (component "velorium", under /usr), its dependencies worked out by dpkg-shlibdeps from the shared
# libraries the programs link. `cpack --config build/CPackConfig.cmake` (or `cmake --build build
# --target package`) makes it; `apt install ./velorium_*.deb` installs it, `apt remove velorium` removes it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velorium)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Velorium authors")
set(CPACK_PACKAGE_CONTACT "The Velorium authors <authors@velorium.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "kestiran and dorvak, animations of the Velorium screen-saver family")
# The summary is the synopsis line; this is the rest.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "kestiran scatters points in random bright colours and moves each a small fixed
fraction of the way towards the next point of the ring, so the ring spirals
inwards along pursuit curves. dorvak scatters fifteen small squares and grows
them until colour covers most of the screen. Both are rebuilt from DOS
originals with the same arithmetic, keys and colours, and run in a window,
full screen, headless, or as XScreenSaver display modes.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)   # velorium_1.0.0_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS xscreensaver)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Only what a system needs: the list and script of an install by hand stay out.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};velorium;/")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
# The package's folders are drwxr-xr-x whatever the umask of whoever packages: CPack makes its staging
# folder, the package's root, under that umask.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_folders.cmake)
include(CPack)
