#!/usr/bin/env bash
# Builds the 32-bit Windows program build-win32/civset.exe (statically linked: it needs
# no DLL beyond Windows' own) and the Windows test programs, with Debian's mingw-w64
# cross compiler. Installs what is missing. Options after the script name go to cmake,
# e.g. -DCMAKE_BUILD_TYPE=Debug.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
cd "$ROOT"

ensure_packages cmake make g++-mingw-w64-i686-posix googletest

log "cross build for 32-bit Windows into build-win32"
configure_and_build build-win32 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release "$@"

if [[ -f build-win32/civset.exe ]]; then
  # Anything but the system's own DLLs would have to be shipped next to the program.
  extra_dlls="$(i686-w64-mingw32-objdump -p build-win32/civset.exe |
    sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' |
    grep -vxE 'kernel32\.dll|user32\.dll|msvcrt\.dll|advapi32\.dll|api-ms-win-.*\.dll' || true)"
  if [[ -n "$extra_dlls" ]]; then
    echo "civset.exe needs DLLs that Windows does not have:" $extra_dlls >&2
    exit 1
  fi
  echo "built $ROOT/build-win32/civset.exe"
fi
