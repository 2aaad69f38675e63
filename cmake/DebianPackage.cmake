# `make deb` (cpack -G DEB in a build tree): one Debian package, diskqiv, holding both programs,
# their manual pages, the bash completion of each, the copyright and the changelog, at the
# project's version. `make install` puts the same files in place.
# A cache variable of its own name: a build tree configured when the package was called qiv keeps
# that name in its cached maintainer, which this one never reads.
set(DISKQIV_MAINTAINER "diskqiv developers <diskqiv@example.org>"
  CACHE STRING "The Maintainer field of the Debian package: name <address>")

# The copyright file in Debian's machine-readable format, from LICENSE: its notice line, and the
# licence text after it as a field's continuation lines (a blank line is " .").
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(Permission is hereby granted.*)$")
  message(FATAL_ERROR "LICENSE: no 'Copyright (c)' line followed by the MIT licence text")
endif()
set(DISKQIV_COPYRIGHT ${CMAKE_MATCH_1})
string(STRIP "${CMAKE_MATCH_2}" license_text)
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " DISKQIV_LICENSE_TEXT " ${license_text}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/copyright.in
  ${PROJECT_BINARY_DIR}/debian/copyright @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
qiv_install_gzipped(${CMAKE_CURRENT_LIST_DIR}/debian/changelog ${CMAKE_INSTALL_DOCDIR}
  RENAME changelog.Debian)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME diskqiv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${DISKQIV_MAINTAINER})
set(CPACK_PACKAGE_VENDOR "the diskqiv developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "copy whole floppy disks into image files and back")
# Kept to lines of Debian's width: the control file shows them as written.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "diskqiv (Disk QIV) copies a whole floppy disk, sector by sector, into one\n"
  "QIV image file, every sector behind a checksum, and writes such an image\n"
  "back onto a formatted floppy of the same size. It works below the file\n"
  "system, on /dev/fd0, USB floppies, loop devices or a raw disk image\n"
  "standing in for a drive.\n"
  "\n"
  "qivtool checks, unpacks and makes QIV images without a drive, compares a\n"
  "disk with its image, and rescues what still reads from a failing disk.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the installed programs link (libc, libstdc++, libcrypto, ...) become the
# dependencies, as dpkg-shlibdeps finds them; that needs dpkg-dev and file.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, dosfstools, mtools")
# This package was called qiv up to 1.0.0-1, and its qivtool files move over from that one. No
# Breaks nor Conflicts: apt would meet either by upgrading that old package to Debian's own qiv,
# an image viewer and another program, which the user may want beside this one or not at all.
# Every version of the viewer is above this bound, so it is never replaced.
set(CPACK_DEBIAN_PACKAGE_REPLACES "qiv (<< 1.0.0-2)")

include(CPack)
