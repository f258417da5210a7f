# The Debian package of the three programs, built by `cmake --build <build>
# --target package` from what `cmake --install` puts in place under /usr.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kestravon-server)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kestravon Developers")
set(CPACK_PACKAGE_CONTACT "Kestravon Developers <dev@kestravon.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "status window and tray icons of the Kestravon peripheral")
# Installed under /usr whatever the build's own prefix; the install rules see
# that prefix, so the autostart entry goes to /etc.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/package)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kestravon Developers <dev@kestravon.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The resident status server of the Kestravon desktop multifunction
peripheral (printer, scanner, fax modem and telephone): a small status
window and notification-area icons that show what the device is doing,
follow jobs page by page and announce new and failed faxes.
.
The package holds kestravon-server (the status server, started hidden in the
tray when a desktop session begins), kestravon-jobd (the per-user job server)
and kestravon-ctl (sets up a user and plays the peripheral).")
# Libraries from the programs; the help opener and the fonts the window
# draws with are looked up at run time.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils, fonts-liberation")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/debian/postinst
    ${CMAKE_CURRENT_LIST_DIR}/debian/postrm
    ${CMAKE_CURRENT_LIST_DIR}/debian/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
