# GoogleTest for a cross build. find_package(GTest) finds only the build machine's
# library, so the tests' framework is compiled for the target from the sources that
# Debian's googletest package installs, and exposed under the names find_package gives.
set(CIVSET_GTEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources to build for the target")
if(NOT EXISTS ${CIVSET_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${CIVSET_GTEST_SOURCE_DIR} "
                      "(install the googletest package or set CIVSET_GTEST_SOURCE_DIR)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${CIVSET_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

foreach(lib gtest gtest_main gmock gmock_main)
  # Our warning flags are for our code; third-party sources keep their own.
  target_compile_options(${lib} PRIVATE -w)
  if(NOT TARGET GTest::${lib})
    add_library(GTest::${lib} ALIAS ${lib})
  endif()
endforeach()

# Each test program runs under the emulator (Wine); list its cases when ctest runs, not
# while building, so that a build needs no Wine.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
