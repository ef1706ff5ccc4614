# The Debian package of porteye, made by `cpack -G DEB` in the build
# directory: the installed files under /usr, the manual page compressed,
# the copyright and changelog files Debian asks for, Depends worked out
# from the shared libraries the binary links.
set(PORTEYE_DEB_MAINTAINER "porteye maintainers <maintainers@porteye.invalid>"
  CACHE STRING "The Maintainer field of the Debian package")

# SOURCE_DATE_EPOCH, when set, fixes the date.
string(TIMESTAMP porteye_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${CMAKE_SOURCE_DIR}/dist/changelog.in ${CMAKE_BINARY_DIR}/dist/changelog @ONLY)
install(FILES dist/copyright DESTINATION share/doc/porteye)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME porteye)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PORTEYE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${PORTEYE_DEB_MAINTAINER}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# "comm", the archive section of communication programs (there is no "comms").
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The file transfers with XMODEM, YMODEM and ZMODEM run lrzsz's programs.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS lrzsz)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen text-mode serial-port monitor")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "porteye opens one serial port and shows everything that arrives, raw, in
the receive window of an 80x25 terminal screen: every byte, control codes
included, is drawn as its code-page-437 glyph and never acted on.

It counts the received bytes, can append them to a capture log, sends an
output string edited in place, sends XON and XOFF, toggles DTR and RTS and
shows the DSR, CTS, DCD and RI lines. The device behind a port is a tty (a
USB adapter, a /dev/serial/by-id name, a pty), a built-in loopback plug, or
a serial port on another machine through rfc2217:// (telnet with Com Port
Control, as ser2net offers it) or tcp://.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/dist/compress_docs.cmake)
# Read by compress_docs.cmake, which runs inside cpack.
set(CPACK_PORTEYE_CHANGELOG ${CMAKE_BINARY_DIR}/dist/changelog)
include(CPack)
