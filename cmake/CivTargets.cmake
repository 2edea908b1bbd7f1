# What every target of the project shares: the warning flags, and include roots that hold
# exactly the headers a target owns.

# ----- warnings

option(CIVSET_WERROR "Treat compiler warnings as errors (the test scripts turn it on)" OFF)

# The warning flags, as a target that the project's own targets link privately (see
# civ_add_warnings_to_targets), so that third-party code built here keeps its own.
add_library(civ_warnings INTERFACE)
target_compile_options(civ_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow
                                              $<$<BOOL:${CIVSET_WERROR}>:-Werror>)

# Links civ_warnings into every compiled target defined in `dir` and below whose sources
# live in this project. Called once at the end of the top-level list file, so that a
# target added anywhere gets the warnings without a line of its own.
function(civ_add_warnings_to_targets dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(source_dir ${target} SOURCE_DIR)
    cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${source_dir}" NORMALIZE ours)
    if(ours AND type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$")
      target_link_libraries(${target} PRIVATE civ_warnings)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    civ_add_warnings_to_targets(${subdir})
  endforeach()
endfunction()

# ----- include roots

# civ_target_headers(target [PUBLIC header...] [PRIVATE header...])
#
# Gives `target` include roots in the build tree that hold exactly the listed headers
# (paths relative to the current source folder), each as a symbolic link at its path in
# the project, so that the usual #include "folder/File.h" finds it. The PUBLIC root is
# exported to the target's users (the INTERFACE root, for an interface library); the
# PRIVATE root serves the target's own sources. A header a library does not list here
# cannot be included by its users.
function(civ_target_headers target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PUBLIC;PRIVATE")
  get_target_property(type ${target} TYPE)
  set(public_scope PUBLIC)
  if(type STREQUAL "INTERFACE_LIBRARY")
    set(public_scope INTERFACE)
  endif()
  foreach(scope PUBLIC PRIVATE)
    if(NOT arg_${scope})
      continue()
    endif()
    string(TOLOWER ${scope} folder)
    set(root ${CMAKE_BINARY_DIR}/include-roots/${target}/${folder})
    file(REMOVE_RECURSE ${root})  # a header dropped from the list leaves no link behind
    foreach(header IN LISTS arg_${scope})
      cmake_path(ABSOLUTE_PATH header BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} NORMALIZE
                 OUTPUT_VARIABLE source)
      if(NOT EXISTS ${source})
        message(FATAL_ERROR "${target}: no header ${source}")
      endif()
      cmake_path(RELATIVE_PATH source BASE_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE path)
      cmake_path(GET path PARENT_PATH parent)
      file(MAKE_DIRECTORY ${root}/${parent})
      file(CREATE_LINK ${source} ${root}/${path} SYMBOLIC)
    endforeach()
    if(scope STREQUAL "PUBLIC")
      target_include_directories(${target} ${public_scope} ${root})
    else()
      target_include_directories(${target} PRIVATE ${root})
    endif()
  endforeach()
endfunction()
