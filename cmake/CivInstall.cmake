# What `cmake --install` puts where, for the native build and for the Windows build.
#
# Native (the .deb takes the same tree under /usr):
#   bin/civset, bin/civsim                     the programs
#   share/man/man1/civset.1, civsim.1          their manual pages
#   share/doc/civset/README.md
# Windows (the zip takes the same tree): one flat folder, as the program is used there:
#   civset.exe, README.txt                     the README with Windows line ends

include(GNUInstallDirs)

if(WIN32)
  set(CIVSET_INSTALL_BINDIR .)
else()
  set(CIVSET_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
endif()

# civ_install_program(target manual_page)
#
# Installs the program and, where manual pages are read (not on Windows), its page from
# the current source folder, with @PROJECT_VERSION@ filled in; the filled-in page lies
# next to the program in the build folder (build/civset.1). Called next to the
# program's add_executable, so that a program that is not built has nothing installed.
function(civ_install_program target manual_page)
  install(TARGETS ${target} RUNTIME DESTINATION ${CIVSET_INSTALL_BINDIR})
  if(NOT WIN32)
    configure_file(${manual_page} ${CMAKE_BINARY_DIR}/${manual_page} @ONLY)
    install(FILES ${CMAKE_BINARY_DIR}/${manual_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endfunction()

# The README. Windows gets it as README.txt with CR LF line ends, which every Windows
# editor opens with a double click and shows line by line (Notepad before Windows 10
# shows a file with LF ends as one long line).
set(civ_readme ${PROJECT_SOURCE_DIR}/README.md)
if(WIN32)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${civ_readme})
  file(READ ${civ_readme} civ_readme_text)
  string(REPLACE "\n" "\r\n" civ_readme_text "${civ_readme_text}")
  file(WRITE ${CMAKE_BINARY_DIR}/README.txt "${civ_readme_text}")
  install(FILES ${CMAKE_BINARY_DIR}/README.txt DESTINATION .)
else()
  install(FILES ${civ_readme} DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
