# The packages that cpack makes from the install tree (cmake/CivInstall.cmake):
#   native build:  civset_<version>_<arch>.deb  (civset and civsim with their manual pages,
#                                                the users' pages, the licence and the
#                                                changelog)
#   Windows build: civset-<version>-win32.zip   (a folder with civset.exe, README.txt,
#                                                LICENSE.txt and the users' pages in docs)
# scripts/package.sh makes both from release builds, the .deb's with Debian's hardening
# flags (configure_deb_build in scripts/lib/packaging.sh).

# Whoever publishes a package puts their name and address here. The default says plainly
# that there is no one to write to: .invalid is the name reserved for addresses that do
# not exist (RFC 2606), so mail to it fails at once, where an example.org address
# pretends to be one and a localhost address reaches whoever runs the machine. It still
# has the form Debian asks for, "Name <address>", with a name and a dotted host.
set(CIVSET_PACKAGE_MAINTAINER "civset developers <no-address@civset.invalid>"
    CACHE STRING "Name and mail address of whoever publishes the packages")

set(CPACK_PACKAGE_NAME civset)
set(CPACK_PACKAGE_VENDOR "civset developers")
set(CPACK_PACKAGE_CONTACT ${CIVSET_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "sets frequency, mode and filter of Icom radios via CI-V")
# Debian shows these lines as they are, not wrapped again: at most 80 characters each.
set(CPACK_PACKAGE_DESCRIPTION
    "civset sets the operating frequency, the mode and the filter of an Icom
radio from the command line, through the radio's CI-V line on a serial
port or the radio's USB port. It knows the CI-V addresses of the Icom
models by name, switches the data mode of today's radios, can read the
radio back, finds a radio's port, address and baud rate, and tells
scripts by its exit status what happened.

civsim, a simulated CI-V radio on a pseudo-terminal, is included for
trying civset and other CI-V programs without a radio.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/docs/user/README.md)
set(CPACK_PACKAGE_CHECKSUM SHA256)
# The programs without their symbols, whatever the build type.
set(CPACK_STRIP_FILES ON)
# Only what `cmake --install` installs; no source packages.
set(CPACK_SOURCE_GENERATOR "")

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME civset-${PROJECT_VERSION}-win32)
  # Unpacked, the zip gives one folder, civset-<version>-win32, rather than loose files.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CIVSET_PACKAGE_MAINTAINER})
  set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # The C and C++ runtime libraries the programs link, with their versions, as
  # dpkg-shlibdeps finds them (needs dpkg-dev and file).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The programs stripped as Debian strips them (cmake/CivDebStrip.cmake).
  set(CPACK_CIVSET_STRIP ${CMAKE_STRIP})
  set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/CivDebStrip.cmake)
endif()

include(CPack)
