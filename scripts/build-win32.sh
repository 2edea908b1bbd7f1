#!/usr/bin/env bash
# Builds the 32-bit Windows program build-win32/civset.exe (statically linked: it needs
# no DLL beyond Windows' own) and the Windows test programs, with Debian's mingw-w64
# cross compiler. Installs what is missing. Options after the script name go to cmake,
# e.g. -DCMAKE_BUILD_TYPE=Debug.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
source "$ROOT/scripts/lib/packaging.sh"
cd "$ROOT"

ensure_packages cmake make g++-mingw-w64-i686-posix googletest nlohmann-json3-dev

log "cross build for 32-bit Windows into build-win32"
configure_and_build build-win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release "$@"

if [[ -f build-win32/civset.exe ]]; then
  check_windows_exe build-win32/civset.exe
  echo "built $ROOT/build-win32/civset.exe"
fi
