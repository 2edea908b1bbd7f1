# What `cmake --install` puts where, for the native build and for the Windows build.
#
# Native (the .deb takes the same tree under /usr):
#   bin/civset, bin/civsim                     the programs
#   share/man/man1/civset.1.gz, civsim.1.gz    their manual pages
#   share/doc/civset/README.md                the README for users (civ_user_readme)
#   share/doc/civset/copyright                 the licence, in Debian's machine-readable form
#   share/doc/civset/changelog.gz              the versions so far, as a Debian changelog
#   share/lintian/overrides/civset             what lintian may not report in the .deb, and why
# Windows (the zip takes the same tree): one flat folder, as the program is used there:
#   civset.exe, README.txt, LICENSE.txt        the texts with Windows line ends; README.txt
#                                              is the README for users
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

# civ_install_text_for_windows(source name): installs source as name with CR LF line
# ends, which every Windows editor opens with a double click and shows line by line
# (Notepad before Windows 10 shows a file with LF ends as one long line).
function(civ_install_text_for_windows source name)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${CMAKE_BINARY_DIR}/${name} "${text}")
  install(FILES ${CMAKE_BINARY_DIR}/${name} DESTINATION .)
endfunction()

# civ_user_readme(source destination): destination becomes the README for users of the
# installed program: source without the parts for developers (building, testing, the
# source), each of which stands between a line that begins "<!-- for developers" and
# the line "<!-- end for developers -->", both left out too. scripts/lib/packaging.sh
# checks the installed README against the same rule.
function(civ_user_readme source destination)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} rest)
  set(begin_mark "<!-- for developers")
  set(end_mark "<!-- end for developers -->\n")
  set(kept "")
  # A leading line end lets every marker be found as a line start ("\n<!-- ...").
  string(PREPEND rest "\n")
  while(TRUE)
    string(FIND "${rest}" "\n${begin_mark}" begin)
    if(begin EQUAL -1)
      break()
    endif()
    math(EXPR line_start "${begin} + 1")
    string(SUBSTRING "${rest}" 0 ${line_start} before)
    string(APPEND kept "${before}")
    string(SUBSTRING "${rest}" ${line_start} -1 rest)
    string(FIND "${rest}" "\n${end_mark}" end)
    if(end EQUAL -1)
      message(FATAL_ERROR "${source}: \"${begin_mark}\" without \"${end_mark}\"")
    endif()
    string(LENGTH "\n${end_mark}" mark_length)
    math(EXPR after "${end} + ${mark_length}")
    string(SUBSTRING "${rest}" ${after} -1 rest)
  endwhile()
  string(APPEND kept "${rest}")
  string(SUBSTRING "${kept}" 1 -1 kept)  # the line end put in front
  file(WRITE ${destination} "${kept}")
endfunction()

set(civ_readme ${CMAKE_BINARY_DIR}/README.md)
civ_user_readme(${PROJECT_SOURCE_DIR}/README.md ${civ_readme})
set(civ_debian ${PROJECT_SOURCE_DIR}/packaging/debian)
if(WIN32)
  civ_install_text_for_windows(${civ_readme} README.txt)
  civ_install_text_for_windows(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
else()
  # The version is civset's own (no Debian revision), so Debian takes the package for a
  # native one, whose changelog is changelog.gz rather than changelog.Debian.gz.
  civ_gzip(${civ_debian}/changelog ${CMAKE_BINARY_DIR}/changelog.gz)
  install(FILES ${civ_readme} ${civ_debian}/copyright ${CMAKE_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${civ_debian}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
          RENAME civset)
endif()
