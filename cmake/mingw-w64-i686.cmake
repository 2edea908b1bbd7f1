# Cross-compiles civset for 32-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-i686). The -posix variants of the compilers provide std::thread.
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#
# With CIVSET_WINE set (the default when wine is on PATH), ctest runs the test programs
# under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CIVSET_MINGW_PREFIX i686-w64-mingw32)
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

find_program(CIVSET_WINE wine)
if(CIVSET_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CIVSET_WINE})
endif()
