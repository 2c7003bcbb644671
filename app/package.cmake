# The Debian package, zevrol_<version>_<arch>.deb: `cmake --build build
# --target package`. Its dependencies are read from the binary by
# dpkg-shlibdeps. No maintainer scripts: the icon cache and the desktop
# database are refreshed by the triggers of hicolor-icon-theme and
# desktop-file-utils. The package's own documents (copyright, changelog) are a
# component of their own that `cmake --install` leaves out.

find_program(GZIP gzip REQUIRED)
configure_file(${zevrol_bundle_dir}/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog @ONLY)
# -n: no name or time in the header, so the same sources give the same package.
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
  COMMAND ${GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
  DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
  VERBATIM)
add_custom_target(zevrol_debian_docs ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz)
install(FILES ${zevrol_bundle_dir}/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/zevrol COMPONENT debian EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zevrol)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Zevrol developers")
set(CPACK_PACKAGE_CONTACT "Zevrol developers <dev@zevrol.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop SSH client with a host list, a key chain and a vault")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL Unspecified debian)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME zevrol)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Zevrol keeps your SSH hosts, in nested groups with tags, notes, start-up
commands and environment variables, your private keys and the host keys you
confirmed in one local database, whose secrets are sealed under a key that
your master password or the system keychain unlocks. Terminals open in tabs
and split panes, directly or through up to 8 jump hosts, signing in by
password, keyboard-interactive, a stored key or an SSH agent.")
include(CPack)
