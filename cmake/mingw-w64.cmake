# What the two mingw-w64 toolchain files share (mingw-w64-i686.cmake and
# mingw-w64-x86_64.cmake, which set CIVSET_MINGW_PREFIX and CIVSET_WINE_LOADER first).
# The -posix variants of the compilers provide std::thread.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${CIVSET_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CIVSET_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${CIVSET_MINGW_PREFIX}-windres)

# Libraries and headers come from the cross sysroot only; programs (code generators,
# test runners) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${CIVSET_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the test programs under Wine's loader when it is installed; Debian keeps
# the 64-bit one out of PATH, in /usr/lib/wine.
find_program(CIVSET_WINE ${CIVSET_WINE_LOADER} PATHS /usr/lib/wine)
if(CIVSET_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CIVSET_WINE})
endif()
