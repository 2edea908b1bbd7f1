# Cross-compiles civset for 32-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-i686-posix).
#
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
#
# With CIVSET_WINE set (the default when wine is on PATH), ctest runs the test programs
# under Wine.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CIVSET_MINGW_PREFIX i686-w64-mingw32)
set(CIVSET_WINE_LOADER wine)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
