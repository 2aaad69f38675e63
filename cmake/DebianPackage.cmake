# `make deb` (cpack -G DEB in a build tree): one Debian package holding both programs, their manual
# pages and qivtool's bash completion, at the project's version.
set(QIV_MAINTAINER "qiv developers <qiv@example.org>"
  CACHE STRING "The Maintainer field of the Debian package: name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME qiv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${QIV_MAINTAINER})
set(CPACK_PACKAGE_VENDOR "the qiv developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "copy whole floppy disks into image files and back")
# Kept to lines of Debian's width: the control file shows them as written.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "qiv copies a whole floppy disk, sector by sector, into one QIV image file,\n"
  "every sector behind a checksum, and writes such an image back onto a\n"
  "formatted floppy of the same size. It works below the file system, on\n"
  "/dev/fd0, USB floppies, loop devices or a raw disk image standing in for\n"
  "a drive.\n"
  "\n"
  "qivtool checks, unpacks and makes QIV images without a drive, and compares\n"
  "a disk with its image.")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the installed programs link (libc, libstdc++, libcrypto, ...) become the
# dependencies, as dpkg-shlibdeps finds them; that needs dpkg-dev and file.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion, dosfstools, mtools")

include(CPack)
