# Run by cpack for the .deb (CPACK_PRE_BUILD_SCRIPTS), on the installed tree before it is
# packed. CPack's strip leaves the .comment section in the programs, the compiler's name
# and version from every object linked; Debian's packages carry neither it nor .note, and
# lintian reports them. They go as dh_strip removes them.
file(GLOB programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/bin/*)
foreach(program IN LISTS programs)
  execute_process(COMMAND ${CPACK_CIVSET_STRIP} --remove-section=.comment --remove-section=.note
                          ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
