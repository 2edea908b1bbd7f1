#!/usr/bin/env bash
# Tests the Windows build under Wine: builds build-win32/civset.exe (build-win32.sh) and,
# natively, civset and the simulated radio civsim (build/); makes a fresh Wine prefix;
# runs the cross-built unit tests under Wine; the seam's contract test with COM2 on a
# loopback plug (tests/seam/loopback_peer.cpp, native); then civset.exe end to end with
# Wine's COM1 on civsim's pseudo-terminal (tests/wine/end_to_end.sh), checking that it
# prints the same lines, shows the same error boxes and sends the same bytes as the Linux
# build. The zip of the Windows build is checked too (lib/packaging.sh).
#
# On a machine that cannot run 32-bit x86 programs Wine's 32-bit loader cannot start
# (lib/wine.sh): there the 32-bit civset.exe and its zip are built and checked without
# running them, and the tests above run on the same sources built for 64-bit Windows
# (build-win64) under Wine's 64-bit loader. CIVSET_WINE_ARCH=win64 takes that path on
# any machine.
#
# Installs what is missing. Exits non-zero on any mismatch; what each run printed stays
# in build-win32/wine-e2e/ (build-win64/wine-e2e/).
#
# Wine needs the modem status of a COM port to wait for its events, and a pseudo-terminal
# has none: civset.exe and the contract test run with tests/wine/pty_modem_status.cpp
# preloaded, which gives it "all lines off" (see there).
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
source "$ROOT/scripts/lib/packaging.sh"
source "$ROOT/scripts/lib/wine.sh"
cd "$ROOT"

ensure_build_packages
ensure_packages wine wine64 wine32:i386 g++-multilib
choose_windows_test_build
if [[ $WINDOWS_ARCH == win64 ]]; then
  echo "$WINDOWS_WHY: the Windows stage runs the 64-bit build"
fi
"$ROOT/scripts/build-win32.sh"
if [[ $WINDOWS_ARCH == win64 ]]; then build_win64; fi

log "native civset and civsim"
cmake -S "$ROOT" -B build -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DCIVSET_WERROR=ON \
  >/dev/null
cmake --build build -j "$JOBS" --target civset civsim loopback_peer

log "modem status for Wine on a pseudo-terminal"
build_pty_modem_status "$WINDOWS_ARCH" "$WINDOWS_BUILD/pty-modem-status"
MODEM_STATUS="$WINDOWS_BUILD/pty-modem-status/pty_modem_status.so"

NATIVE_CIVSET="$ROOT/build/civset"
CIVSIM="$ROOT/build/civsim"
WINDOWS_CIVSET="$WINDOWS_BUILD/civset.exe"
WORK="$WINDOWS_BUILD/wine-e2e"
RADIO="$WORK/radio"                # civsim's --link; COM1 on both systems
LOOPBACK="$WORK/loopback"          # the loopback plug's link; COM2 for the contract test
MISSING_PORT="$WORK/no-such-port"  # COM9 on Linux; never created

use_wine_prefix "$WINDOWS_BUILD/wineprefix" "$WINDOWS_ARCH"
source "$ROOT/scripts/lib/wine_e2e.sh"

plug_pid=""
cleanup() {
  if [[ -n "$civsim_pid" ]]; then kill "$civsim_pid" 2>/dev/null || true; fi
  if [[ -n "$plug_pid" ]]; then kill "$plug_pid" 2>/dev/null || true; fi
  if [[ -n "$server_pid" ]]; then stop_server; fi
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

log "fresh Wine prefix ($WINDOWS_ARCH)"
rm -rf "$WORK"
mkdir -p "$WORK"
# COM12 on the radio too: a port number of two digits, given as -c:COM12.
new_wine_prefix COM1="$RADIO" COM2="$LOOPBACK" COM12="$RADIO"
# COM9 is the missing port. (A COM port mapped to a path that does not exist is no test:
# Wine opens it and fails each call on it instead.)
if [[ -e "$WINEPREFIX/dosdevices/com9" || -L "$WINEPREFIX/dosdevices/com9" ]]; then
  echo "Wine has a COM9 here ($(readlink "$WINEPREFIX/dosdevices/com9")); the test needs none" >&2
  exit 1
fi

log "unit tests under Wine ($WINDOWS_ARCH)"
ctest --test-dir "$WINDOWS_BUILD" --output-on-failure --timeout 120 -j "$JOBS"

log "the Windows zip"
zip="$(make_package build-win32 build-win32/packages)"
if [[ $WINDOWS_ARCH == win32 ]]; then
  check_windows_zip "$zip" "$(project_version build-win32)" "$WINE"
else
  check_windows_zip "$zip" "$(project_version build-win32)"
fi

log "the seam's contract under Wine, COM2 on a loopback plug"
exec {plug_fd}< <(exec "$ROOT/build/loopback_peer" "$LOOPBACK")
plug_pid=$!
if ! read -r -t 10 -u "$plug_fd" plug_line || [[ $plug_line != "loopback on "* ]]; then
  echo "the loopback plug did not start: $plug_line" >&2
  exit 1
fi
LD_PRELOAD="$MODEM_STATUS" timeout -k 5 120 "$WINE" "$WINDOWS_BUILD/seam_contract_test.exe" \
  </dev/null
kill -TERM "$plug_pid"
wait "$plug_pid" 2>/dev/null || true
exec {plug_fd}<&-
plug_pid=""

log "end to end under Wine ($WINDOWS_ARCH)"
source "$ROOT/tests/wine/end_to_end.sh"

echo
echo "wine: $passes passed, $failures failed; $(windows_test_summary)"
((failures == 0))
