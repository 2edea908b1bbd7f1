# nlohmann-json (Debian: nlohmann-json3-dev), the JSON library of --json, as the interface
# target civ_nlohmann_json.
#
# The library is header only and the same for every target system, so a Windows cross
# build takes the build machine's copy as well. Its include folder is /usr/include,
# which a cross compiler must never see (the build machine's C library is there): the
# target's include root holds a link to the library's own folder (nlohmann/) and nothing
# else, as civ_target_headers does for the project's headers.
find_path(CIVSET_NLOHMANN_JSON_INCLUDE nlohmann/json.hpp
          DOC "The folder that holds nlohmann/json.hpp (package nlohmann-json3-dev)"
          NO_CMAKE_FIND_ROOT_PATH)
if(NOT CIVSET_NLOHMANN_JSON_INCLUDE)
  message(FATAL_ERROR "nlohmann/json.hpp not found: install nlohmann-json3-dev")
endif()
file(STRINGS ${CIVSET_NLOHMANN_JSON_INCLUDE}/nlohmann/detail/abi_macros.hpp civ_json_major
     REGEX "^#define NLOHMANN_JSON_VERSION_MAJOR [0-9]+")
if(NOT civ_json_major MATCHES "MAJOR 3 ")
  message(FATAL_ERROR "nlohmann-json 3 is needed; ${CIVSET_NLOHMANN_JSON_INCLUDE} has another")
endif()

set(civ_json_root ${CMAKE_BINARY_DIR}/include-roots/civ_nlohmann_json)
file(REMOVE_RECURSE ${civ_json_root})
file(MAKE_DIRECTORY ${civ_json_root})
file(CREATE_LINK ${CIVSET_NLOHMANN_JSON_INCLUDE}/nlohmann ${civ_json_root}/nlohmann SYMBOLIC)
add_library(civ_nlohmann_json INTERFACE)
# Its own warnings are not ours.
target_include_directories(civ_nlohmann_json SYSTEM INTERFACE ${civ_json_root})
