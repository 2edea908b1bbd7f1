# What `cmake --install` puts where, for the native build and for the Windows build.
#
# Native (the .deb takes the same tree under /usr):
#   bin/civset, bin/civsim                     the programs
#   share/man/man1/civset.1.gz, civsim.1.gz    their manual pages
#   share/doc/civset/README.md, *.md          the users' pages (docs/user), README.md their index
#   share/doc/civset/copyright                 the licence, in Debian's machine-readable form
#   share/doc/civset/changelog.gz              the versions so far, as a Debian changelog
#   share/lintian/overrides/civset             what lintian may not report in the .deb, and why
# Windows (the zip takes the same tree): one folder, as the program is used there:
#   civset.exe, README.txt, LICENSE.txt        the texts with Windows line ends; README.txt
#                                              the first steps on Windows
#   docs/README.md, docs/*.md                  the users' pages, with Windows line ends
#
# The Debian files lie in packaging/debian/. Compressed files are made with gzip -9n, the
# way Debian's tools make them: smallest, and without a name or time stamp, so that the
# same source gives the same package.

include(GNUInstallDirs)

if(WIN32)
  set(CIVSET_INSTALL_BINDIR .)
else()
  set(CIVSET_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  find_program(CIVSET_GZIP gzip REQUIRED)
endif()

# civ_gzip(source destination): destination becomes source compressed, now, at configure
# time; a change to source configures again.
function(civ_gzip source destination)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  execute_process(COMMAND ${CIVSET_GZIP} -9n -c ${source} OUTPUT_FILE ${destination}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
endfunction()

# civ_install_program(target manual_page)
#
# Installs the program and, where manual pages are read (not on Windows), its page from
# the current source folder, with @PROJECT_VERSION@ filled in and compressed; the filled-in
# page lies next to the program in the build folder (build/civset.1, build/civset.1.gz).
# Called next to the program's add_executable, so that a program that is not built has
# nothing installed.
function(civ_install_program target manual_page)
  install(TARGETS ${target} RUNTIME DESTINATION ${CIVSET_INSTALL_BINDIR})
  if(NOT WIN32)
    configure_file(${manual_page} ${CMAKE_BINARY_DIR}/${manual_page} @ONLY)
    civ_gzip(${CMAKE_BINARY_DIR}/${manual_page} ${CMAKE_BINARY_DIR}/${manual_page}.gz)
    install(FILES ${CMAKE_BINARY_DIR}/${manual_page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()

# civ_install_text_for_windows(source name folder): installs source as folder/name with
# CR LF line ends, which every Windows editor opens with a double click and shows line by
# line (Notepad before Windows 10 shows a file with LF ends as one long line).
function(civ_install_text_for_windows source name folder)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  set(windows_text ${CMAKE_BINARY_DIR}/windows-text/${folder}/${name})
  file(WRITE ${windows_text} "${text}")
  install(FILES ${windows_text} DESTINATION ${folder})
endfunction()

# The users' pages (docs/user/*.md) are the installed documentation: they link only to
# each other, so that every link resolves where they are installed. Natively they lie in
# the doc folder beside the licence and the changelog, their index docs/user/README.md as
# its README.md; in the Windows zip they lie in the folder docs, beside README.txt
# (packaging/windows/README.txt: the first steps on Windows). scripts/lib/packaging.sh
# checks both trees and their links.
file(GLOB civ_user_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/user/*.md)
set(civ_debian ${PROJECT_SOURCE_DIR}/packaging/debian)
if(WIN32)
  civ_install_text_for_windows(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt README.txt .)
  civ_install_text_for_windows(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt .)
  foreach(page ${civ_user_pages})
    get_filename_component(name ${page} NAME)
    civ_install_text_for_windows(${page} ${name} docs)
  endforeach()
else()
  # The version is civset's own (no Debian revision), so Debian takes the package for a
  # native one, whose changelog is changelog.gz rather than changelog.Debian.gz.
  civ_gzip(${civ_debian}/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
  install(FILES ${civ_user_pages} ${civ_debian}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${civ_debian}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME civset)
endif()
