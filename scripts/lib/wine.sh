# Wine for the scripts in scripts/: which Windows build this machine can test, Wine's
# settings and a fresh prefix for it, and the modem-status stand-in preloaded into Wine's
# loader (tests/wine). Needs lib/common.sh.
#
# Wine runs a 32-bit Windows program with its 32-bit loader, itself a 32-bit Linux
# program. A machine whose kernel cannot run 32-bit x86 programs (no IA-32 emulation, as
# in many containers and virtual machines) cannot start it: there the Windows stage runs
# the same sources built as a 64-bit Windows program, under Wine's 64-bit loader.

# Debian's `wine` on PATH takes the 32-bit loader whenever it is installed, so the
# loaders are called by their own paths.
WINE32_LOADER=/usr/lib/wine/wine
WINE64_LOADER=/usr/lib/wine/wine64

# runs_32bit_programs: whether this machine runs 32-bit x86 programs, found by building
# a tiny -m32 program and running it (the CPU may have the mode while the kernel lacks
# it: uname cannot tell). Needs g++-multilib; fails the script when the program cannot
# be built.
runs_32bit_programs() {
  local dir status=0
  dir="$(mktemp -d)"
  printf 'int main() { return sizeof(void*) == 4 ? 0 : 1; }\n' >"$dir/probe.cpp"
  if ! g++ -m32 -o "$dir/probe" "$dir/probe.cpp"; then
    rm -rf "$dir"
    echo "cannot build a 32-bit program with g++ -m32" >&2
    exit 1
  fi
  "$dir/probe" 2>/dev/null || status=$?
  rm -rf "$dir"
  return "$status"
}

# choose_windows_test_build: sets WINDOWS_ARCH, the Windows build whose tests run here:
# win32 (build-win32, the program that ships) where this machine runs 32-bit programs,
# otherwise win64 (build-win64, a test build); WINDOWS_BUILD, its build folder; and
# WINDOWS_WHY, empty for win32, else why not. CIVSET_WINE_ARCH=win64 (or win32) decides
# instead of the probe, to try the 64-bit path on a machine that could run the other.
choose_windows_test_build() {
  ensure_packages g++-multilib
  case "${CIVSET_WINE_ARCH-}" in
    "")
      WINDOWS_ARCH=win32 WINDOWS_WHY=""
      if ! runs_32bit_programs; then
        WINDOWS_ARCH=win64 WINDOWS_WHY="this machine cannot run 32-bit programs"
      fi
      ;;
    win32) WINDOWS_ARCH=win32 WINDOWS_WHY="" ;;
    win64) WINDOWS_ARCH=win64 WINDOWS_WHY="CIVSET_WINE_ARCH=win64" ;;
    *)
      echo "CIVSET_WINE_ARCH is win32, win64 or unset, not \"$CIVSET_WINE_ARCH\"" >&2
      exit 2
      ;;
  esac
  WINDOWS_BUILD="$ROOT/build-$WINDOWS_ARCH"
}

# What the Windows stage tested, for summaries (after choose_windows_test_build).
windows_test_summary() {
  if [[ $WINDOWS_ARCH == win32 ]]; then
    echo "the 32-bit civset.exe and its tests ran under Wine"
  else
    echo "the 64-bit test build ran under wine64 ($WINDOWS_WHY); the 32-bit civset.exe" \
      "was built and its zip checked, not run"
  fi
}

# build_win64: the 64-bit test build into build-win64, as build-win32.sh makes the
# 32-bit one.
build_win64() {
  ensure_packages cmake make g++-mingw-w64-x86-64-posix googletest nlohmann-json3-dev
  log "cross build for 64-bit Windows into build-win64 (a test build)"
  configure_and_build "$ROOT/build-win64" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
}

# use_wine_prefix DIR ARCH: Wine's settings for the runs that follow: the prefix DIR for
# ARCH (win32 or win64); no Mono or Gecko (nothing here needs them, and their installers
# would ask); no debug chatter on standard error. Sets WINE to ARCH's loader.
use_wine_prefix() {
  export WINEPREFIX="$1" WINEARCH="$2" WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml="
  WINE="$WINE32_LOADER"
  if [[ $2 == win64 ]]; then WINE="$WINE64_LOADER"; fi
}

# new_wine_prefix COMn=PATH...: makes the prefix of use_wine_prefix afresh, with each COM
# port on its path, and the calls of error boxes, and only those, in the trace that
# WINEDEBUG=+relay writes on standard error (headless, a box returns at once and shows
# nothing). Leaves one wineserver running for the prefix: stop it with `wineserver -k`.
new_wine_prefix() {
  local port
  rm -rf "$WINEPREFIX"
  timeout 300 "$WINE" wineboot -i </dev/null >/dev/null 2>&1
  # Wine takes its COM port devices from the registry when it starts.
  for port in "$@"; do
    timeout 60 "$WINE" reg add 'HKLM\Software\Wine\Ports' /v "${port%%=*}" /t REG_SZ \
      /d "${port#*=}" /f >/dev/null
  done
  timeout 60 "$WINE" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
    /d user32.MessageBoxA /f >/dev/null
  timeout 60 wineserver -w
  # One server and its services for the whole run, started apart from the test runners:
  # a service started by a test would hold on to the runner's output pipe.
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 60 "$WINE" cmd /c exit </dev/null >/dev/null 2>&1
  for port in "$@"; do
    local device="${port%%=*}"
    if [[ "$(readlink "$WINEPREFIX/dosdevices/${device,,}")" != "${port#*=}" ]]; then
      echo "Wine did not take $device from the registry" >&2
      return 1
    fi
  done
}

# build_pty_modem_status ARCH DIR: the modem-status stand-in (tests/wine), built in DIR
# for the loader of ARCH (-m32 for win32), as DIR/pty_modem_status.so.
build_pty_modem_status() {
  local m32=OFF
  if [[ $1 == win32 ]]; then m32=ON; fi
  cmake -S "$ROOT/tests/wine" -B "$2" -DCMAKE_CXX_COMPILER=g++ -DCIVSET_WERROR=ON \
    -DPTY_MODEM_STATUS_M32="$m32" >/dev/null
  cmake --build "$2"
}
