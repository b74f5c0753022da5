# The Debian package: cpack -G DEB in the build folder. Its dependencies are
# what dpkg-shlibdeps finds in the programs, plus what they only open at run
# time: a CJK font (the Chinese texts are boxes without one), the secret
# service for the passwords, wx's own catalogs, the SVG loader for the icons.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sitedock)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${SITEDOCK_DEVELOPER}")
set(CPACK_PACKAGE_CONTACT "Sitedock developers <maintainers@sitedock.org>" CACHE STRING
    "The package's maintainer")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "manage a personal web site on a free host without FTP")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Sitedock works the member pages of a free web-hosting service over HTTP/1.0\n\
the way a browser does: it logs in, lists a folder of the site, uploads local\n\
files with progress for each file, and renames, moves and deletes remote\n\
files, directly or through an HTTP, SOCKS4 or SOCKS5 proxy. The window and\n\
the client speak English under an English locale and Simplified Chinese\n\
under any other.\n\
.\n\
The package also holds sitedock-cli, the same client for scripts, and\n\
sitedock-emulator, a local emulation of the service with a demo site.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${SITEDOCK_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "fonts-wqy-microhei | fonts-noto-cjk, gnome-keyring | org.freedesktop.secrets, wx3.2-i18n, librsvg2-common")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# What Debian asks of every package: the copyright and the changelog.
set(pkg_doc ${CMAKE_BINARY_DIR}/package-doc)
configure_file(${CMAKE_SOURCE_DIR}/cmake/copyright.in ${pkg_doc}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/cmake/changelog.in ${pkg_doc}/changelog @ONLY)
add_custom_command(OUTPUT ${pkg_doc}/changelog.gz
    COMMAND gzip -9nc ${pkg_doc}/changelog > ${pkg_doc}/changelog.gz
    DEPENDS ${pkg_doc}/changelog)
add_custom_target(sitedock_package_doc ALL DEPENDS ${pkg_doc}/changelog.gz)
install(FILES ${pkg_doc}/copyright ${pkg_doc}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/sitedock)

include(CPack)
