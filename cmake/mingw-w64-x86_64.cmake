# Cross-compiles civset for 64-bit Windows with Debian's mingw-w64 (package
# g++-mingw-w64-x86-64-posix). A test build: the program that ships is the 32-bit one
# (mingw-w64-i686.cmake). scripts/test-wine.sh runs this build's tests on machines that
# cannot run 32-bit x86 programs, where Wine's 32-bit loader cannot start.
#
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
#
# With CIVSET_WINE set (the default when Wine's 64-bit loader, package wine64, is
# installed), ctest runs the test programs under it.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CIVSET_MINGW_PREFIX x86_64-w64-mingw32)
set(CIVSET_WINE_LOADER wine64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
