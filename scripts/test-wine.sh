#!/usr/bin/env bash
# Tests the Windows build under Wine: builds build-win32/civset.exe (build-win32.sh) and,
# natively, civset and the simulated radio civsim (build/); makes a fresh Wine prefix in
# build-win32/wineprefix; runs the cross-built unit tests under Wine; then runs civset.exe
# end to end with Wine's COM1 on civsim's pseudo-terminal and checks that it prints the
# same lines, shows the same error boxes and sends the same bytes as the Linux build.
# Between the two, the seam's contract test runs under Wine with COM2 on a loopback plug
# (tests/seam/loopback_peer.cpp, native).
# The zip of the Windows build is checked too (lib/packaging.sh).
# Installs what is missing. Exits non-zero on any mismatch; what each run printed stays
# in build-win32/wine-e2e/.
#
# Wine needs the modem status of a COM port to wait for its events, and a pseudo-terminal
# has none: civset.exe and the contract test run with tests/wine/pty_modem_status.cpp
# preloaded, which gives it "all lines off" (see there).
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
source "$ROOT/scripts/lib/packaging.sh"
cd "$ROOT"

ensure_build_packages
ensure_packages wine wine64 wine32:i386 g++-multilib
"$ROOT/scripts/build-win32.sh"

log "native civset and civsim"
cmake -S "$ROOT" -B build -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ -DCIVSET_WERROR=ON \
  >/dev/null
cmake --build build -j "$JOBS" --target civset civsim loopback_peer

log "modem status for Wine on a pseudo-terminal"
MODEM_STATUS="$ROOT/build-win32/pty_modem_status.so"
g++ -m32 -std=c++20 -O2 -Wall -Wextra -Wpedantic -Werror -shared -fPIC -o "$MODEM_STATUS" \
  "$ROOT/tests/wine/pty_modem_status.cpp" -ldl

NATIVE_CIVSET="$ROOT/build/civset"
CIVSIM="$ROOT/build/civsim"
WINDOWS_CIVSET="$ROOT/build-win32/civset.exe"
WINE32=/usr/lib/wine/wine          # the 32-bit loader, which takes the 32-bit preload
WORK="$ROOT/build-win32/wine-e2e"
RADIO="$WORK/radio"                # civsim's --link; COM1 on both systems
LOOPBACK="$WORK/loopback"          # the loopback plug's link; COM2 for the contract test
MISSING_PORT="$WORK/no-such-port"  # COM9 on Linux; never created

# A 32-bit prefix of our own; no Mono or Gecko (nothing here needs them, and their
# installers would ask); no debug chatter on standard error.
export WINEPREFIX="$ROOT/build-win32/wineprefix" WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

civsim_pid=""
civsim_fd=""
plug_pid=""
cleanup() {
  if [[ -n "$civsim_pid" ]]; then kill "$civsim_pid" 2>/dev/null || true; fi
  if [[ -n "$plug_pid" ]]; then kill "$plug_pid" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
}
trap cleanup EXIT
trap 'exit 130' INT TERM

log "fresh Wine prefix"
rm -rf "$WINEPREFIX" "$WORK"
mkdir -p "$WORK"
timeout 300 wineboot -i </dev/null >/dev/null 2>&1
# Wine takes its COM port devices from the registry when it starts.
timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$RADIO" /f >/dev/null
timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v COM2 /t REG_SZ /d "$LOOPBACK" /f >/dev/null
# COM12 on the radio too: a port number of two digits, given as -c:COM12.
timeout 60 wine reg add 'HKLM\Software\Wine\Ports' /v COM12 /t REG_SZ /d "$RADIO" /f >/dev/null
# Headless, an error box returns at once and shows nothing; with WINEDEBUG=+relay Wine
# traces the calls of the box, and only those, on standard error.
timeout 60 wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d user32.MessageBoxA /f \
  >/dev/null
timeout 60 wineserver -w
# One server and its services for the whole run, started apart from the test runners:
# a service started by a test would hold on to the runner's output pipe.
wineserver -p </dev/null >/dev/null 2>&1
timeout 60 wine cmd /c exit </dev/null >/dev/null 2>&1
if [[ "$(readlink "$WINEPREFIX/dosdevices/com1")" != "$RADIO" ||
  "$(readlink "$WINEPREFIX/dosdevices/com2")" != "$LOOPBACK" ||
  "$(readlink "$WINEPREFIX/dosdevices/com12")" != "$RADIO" ]]; then
  echo "Wine did not take COM1, COM2 and COM12 from the registry" >&2
  exit 1
fi
# COM9 is the missing port. (A COM port mapped to a path that does not exist is no test:
# Wine opens it and fails each call on it instead.)
if [[ -e "$WINEPREFIX/dosdevices/com9" || -L "$WINEPREFIX/dosdevices/com9" ]]; then
  echo "Wine has a COM9 here ($(readlink "$WINEPREFIX/dosdevices/com9")); the test needs none" >&2
  exit 1
fi

log "unit tests under Wine"
ctest --test-dir build-win32 --output-on-failure --timeout 120 -j "$JOBS"

log "the Windows zip"
zip="$(make_package build-win32 build-win32/packages)"
check_windows_zip "$zip" "$(project_version build-win32)"

log "the seam's contract under Wine, COM2 on a loopback plug"
exec {plug_fd}< <(exec "$ROOT/build/loopback_peer" "$LOOPBACK")
plug_pid=$!
if ! read -r -t 10 -u "$plug_fd" plug_line || [[ $plug_line != "loopback on "* ]]; then
  echo "the loopback plug did not start: $plug_line" >&2
  exit 1
fi
LD_PRELOAD="$MODEM_STATUS" timeout -k 5 120 "$WINE32" "$ROOT/build-win32/seam_contract_test.exe" \
  </dev/null
kill -TERM "$plug_pid"
wait "$plug_pid" 2>/dev/null || true
exec {plug_fd}<&-
plug_pid=""

# ----- end to end

failures=0
passes=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# start_radio CIVSIM-OPTIONS...: civsim on a new pseudo-terminal, linked at $RADIO.
start_radio() {
  exec {civsim_fd}< <(exec "$CIVSIM" --link "$RADIO" --trace "$@")
  civsim_pid=$!
  local first=""
  if ! read -r -t 10 -u "$civsim_fd" first || [[ $first != "civsim: listening on "* ]]; then
    echo "civsim did not start: $first" >&2
    exit 1
  fi
}

# stop_radio FILE: ends civsim and writes the rest of its output to FILE.
stop_radio() {
  kill -TERM "$civsim_pid"
  timeout 10 cat <&"$civsim_fd" >"$1" || fail "civsim did not end"
  exec {civsim_fd}<&-
  wait "$civsim_pid" 2>/dev/null || true
  civsim_pid=""
}

# run_civset SYSTEM OUT ARGS...: one run of civset as the user starts it, Return answered
# by the end of its input. Run in $WORK, where a command file may lie. Writes OUT.stdout
# and OUT.boxes, the texts of the error boxes, one a line. The run must end with status
# $STATUS (0 unless set).
run_civset() {
  local system="$1" out="$2"
  shift 2
  local status=0
  if [[ $system == linux ]]; then
    # The Linux error box is a line on standard error.
    (cd "$WORK" && COM1="$RADIO" COM9="$MISSING_PORT" COM12="$RADIO" timeout -k 5 30 "$NATIVE_CIVSET" "$@" \
      </dev/null >"$out.stdout" 2>"$out.boxes") || status=$?
  else
    # PRELOAD="" runs it without the modem-status stand-in.
    (cd "$WORK" && WINEDEBUG=+relay LD_PRELOAD="${PRELOAD-$MODEM_STATUS}" timeout -k 5 60 \
      "$WINE32" "$WINDOWS_CIVSET" "$@" </dev/null >"$out.stdout" 2>"$out.stderr") || status=$?
    boxes_of "$out.stderr" >"$out.boxes"
  fi
  [[ $status -eq ${STATUS-0} ]] || fail "$out: civset ended with status $status, not ${STATUS-0}"
}

# The boxes in Wine's trace: 'Call user32.MessageBoxA(00000000,00cc72a0 "Text",00503ae0
# "Error",00000010) ret=...' is an error box (no owner, title "Error", MB_ICONERROR and
# MB_OK) and gives "Text"; any other box is given whole.
boxes_of() {
  sed -n 's/^[0-9a-f]*:Call user32\.MessageBoxA(\(.*\)) ret=[0-9a-f]*$/\1/p' "$1" |
    sed -E 's/^00000000,[0-9a-f]{8} "(.*)",[0-9a-f]{8} "Error",00000010$/\1/'
}

# The Windows console text as the Linux build writes it: Windows ends each line with
# CR LF and writes the acute accent as the single byte B4h of its ANSI code page, where
# Linux writes LF and the UTF-8 form C2h B4h.
windows_text_as_linux() {
  local raw="$1"
  if LC_ALL=C grep -q $'\xC2\xB4' "$raw"; then fail "$raw: UTF-8 accent in Windows output"; fi
  if LC_ALL=C grep -qv $'\r$' "$raw"; then fail "$raw: a line without CR LF"; fi
  LC_ALL=C sed -e 's/\r$//' -e 's/\xB4/\xC2\xB4/g' "$raw"
}

# The receive events ("In rxdata") depend on how the replies are cut into reads, which
# differs between the systems; whether there were any is checked on its own.
without_receive_events() { grep -vx 'In rxdata' "$1" || true; }
after_banner() { tail -n +2 "$1"; }
frames() { sed -n 's/^rx +[0-9]* //p' "$1"; }
frame_times() { sed -n 's/^rx +\([0-9]*\) .*/\1/p' "$1"; }

# scenario NAME CIVSIM-OPTIONS -- CIVSET-ARGS: runs both builds, each against a fresh
# civsim when CIVSIM-OPTIONS is not "none", and compares what they printed and sent.
# Leaves $WORK/NAME.{linux,windows}.{stdout,boxes,civsim,text}, .text being the output in
# Linux form with the receive events left out, and $WORK/NAME.diff.
scenario() {
  local name="$1"
  shift
  local radio=()
  while [[ $1 != -- ]]; do
    radio+=("$1")
    shift
  done
  shift
  local system
  for system in linux windows; do
    local out="$WORK/$name.$system"
    if [[ ${radio[0]} != none ]]; then start_radio "${radio[@]}"; fi
    run_civset "$system" "$out" "$@"
    if [[ ${radio[0]} != none ]]; then stop_radio "$out.civsim"; else : >"$out.civsim"; fi
  done
  local linux="$WORK/$name.linux" windows="$WORK/$name.windows"
  windows_text_as_linux "$windows.stdout" >"$windows.full"
  without_receive_events "$windows.full" >"$windows.text"
  without_receive_events "$linux.stdout" >"$linux.text"
  diff -u "$linux.text" "$windows.text" >"$WORK/$name.diff" ||
    fail "$name: the Windows build printed other lines ($WORK/$name.diff)"
  diff -u <(frames "$linux.civsim") <(frames "$windows.civsim") >>"$WORK/$name.diff" ||
    fail "$name: the Windows build sent other bytes ($WORK/$name.diff)"
  # The system's error texts are worded differently; the boxes' number is the same.
  [[ $(wc -l <"$linux.boxes") -eq $(wc -l <"$windows.boxes") ]] ||
    fail "$name: error boxes: $(wc -l <"$windows.boxes") on Windows, $(wc -l <"$linux.boxes") on Linux"
}

# expect_text NAME WHAT ACTUAL EXPECTED
expect_text() {
  [[ $3 == "$4" ]] || fail "$1: $2
$3
instead of
$4"
}

# expect_output NAME TEXT: the Windows run printed TEXT after its banner.
expect_output() {
  expect_text "$1" printed "$(after_banner "$WORK/$1.windows.text")" "$2"
}

# expect_frames NAME FRAME...: civsim received exactly these frames from the Windows run.
expect_frames() {
  local name="$1"
  shift
  expect_text "$name" sent "$(frames "$WORK/$name.windows.civsim")" "$(printf '%s\n' "$@")"
}

# expect_boxes NAME TEXT...: the Windows run showed exactly these error boxes.
expect_boxes() {
  local name="$1"
  shift
  expect_text "$name" "error boxes" "$(cat "$WORK/$name.windows.boxes")" "$(printf '%s\n' "$@")"
}

# expect_gap NAME MIN MAX: milliseconds between the two frames of the Windows run.
expect_gap() {
  local times
  mapfile -t times < <(frame_times "$WORK/$1.windows.civsim")
  if [[ ${#times[@]} -ne 2 ]]; then return; fi  # expect_frames tells
  local gap=$((times[1] - times[0]))
  ((gap >= $2 && gap <= $3)) || fail "$1: $gap ms between the frames, not $2 to $3"
}

# expect_receive_events NAME yes|no
expect_receive_events() {
  local saw=no
  if grep -qx 'In rxdata' "$WORK/$1.windows.full"; then saw=yes; fi
  [[ $saw == "$2" ]] || fail "$1: receive events: $saw, expected $2"
}

# begin, then the checks of one case, then finish DESCRIPTION.
begin() { before=$failures; }
finish() {
  if ((failures == before)); then
    passes=$((passes + 1))
    echo "ok: $1"
  fi
}

log "end to end under Wine"
typical=(-c:1 -b:9600 -f:14195 -m:U -i:2 -r:IC-756Pro)
freq_frame="FE FE 5C E0 05 00 50 19 14 00 FD"
mode_frame="FE FE 5C E0 06 01 02 FD"
opened=$'Opening COM1 @9600 Bd... Ok\nUsing adress: $5C'
timeout_line="Error: Setting freq/mode data failed. Timeout! Rig not connected?"
ng_line="Error: Setting freq/mode data failed. Rig rejected the command (NG)!"

begin
scenario usage none --
finish "usage screen"

begin
scenario unknown-option none -- -x:1
finish "unknown option and validation"

begin
: >"$WORK/commands.txt"
scenario command-file none -- -d:commands.txt "${typical[@]}"
LC_ALL=C grep -q $'Can\xB4t read command file!\r$' "$WORK/command-file.windows.stdout" ||
  fail "command-file: no \"Can<B4h>t read command file!\" line"
finish "command file message with the byte B4h"

begin
scenario answered --model IC-756Pro -- "${typical[@]}"
expect_output answered "$opened"$'\nDone.'
expect_frames answered "$freq_frame" "$mode_frame"
expect_gap answered 0 500
expect_receive_events answered yes
[[ "$(grep -E '^(frequency|mode) ' "$WORK/answered.windows.civsim")" == \
  $'frequency 14195000 Hz\nmode USB filter 2' ]] || fail "answered: the radio was not set"
finish "answered run"

begin
scenario silent --silent -- "${typical[@]}"
expect_output silent "$opened"$'\n'"$timeout_line"$'\nDone.'
expect_frames silent "$freq_frame" "$mode_frame"
expect_gap silent 950 1300
expect_receive_events silent no
finish "silent radio"

begin
scenario refusing --ng -- "${typical[@]}"
expect_output refusing "$opened"$'\n'"$ng_line"$'\nDone.'
expect_frames refusing "$freq_frame" "$mode_frame"
finish "radio answering NG"

begin
# An NG left on the line by an earlier run that was stopped is nobody's answer now.
scenario leftover-ng --leftover-ng -- "${typical[@]}"
expect_output leftover-ng "$opened"$'\nDone.'
expect_frames leftover-ng "$freq_frame" "$mode_frame"
finish "an answer left on the line by an earlier run"

begin
scenario ic735 --model IC-735 -- -c:1 -b:9600 -f:14195 -m:U -i:2 -r:IC-735
expect_output ic735 $'Opening COM1 @9600 Bd... Ok\nUsing adress: $04\nDone.'
expect_frames ic735 "FE FE 04 E0 05 00 50 19 14 FD" "FE FE 04 E0 06 01 02 FD"
finish "four-byte frequency for the IC-735"

begin
scenario missing-port none -- -c:9 -b:9600 -f:14195 -m:U -i:2 -r:IC-756Pro
expect_output missing-port "Opening COM9 @9600 Bd... FAILED!
Error with COM port, aborting, no data written to radio.
Done."
# Wine's text for ERROR_FILE_NOT_FOUND (Windows says "The system cannot find the file
# specified.").
expect_boxes missing-port "File not found."
finish "missing port"

begin
scenario bad-baudrate --model IC-756Pro -- -c:1 -b:9601 -f:14195 -m:U -i:2 -r:IC-756Pro
expect_output bad-baudrate $'Opening COM1 @9601 Bd... Ok\nUsing adress: $5C\nDone.'
expect_boxes bad-baudrate "Baudrate is not valid"
expect_frames bad-baudrate "$freq_frame" "$mode_frame"
finish "invalid baud rate"

# Without the stand-in every wait for events fails at once (error 50): the component
# reports that once, keeps from looping on it, and the run ends as with a silent radio.
begin
start_radio --model IC-756Pro
PRELOAD="" run_civset windows "$WORK/cannot-wait.windows" "${typical[@]}"
stop_radio "$WORK/cannot-wait.windows.civsim"
windows_text_as_linux "$WORK/cannot-wait.windows.stdout" >"$WORK/cannot-wait.windows.full"
without_receive_events "$WORK/cannot-wait.windows.full" >"$WORK/cannot-wait.windows.text"
expect_output cannot-wait "$opened"$'\n'"$timeout_line"$'\nDone.'
expect_frames cannot-wait "$freq_frame" "$mode_frame"
[[ $(wc -l <"$WORK/cannot-wait.windows.boxes") -eq 1 ]] ||
  fail "cannot-wait: $(wc -l <"$WORK/cannot-wait.windows.boxes") error boxes, expected one"
finish "a port that cannot wait for events: one error box, no loop"

# Ctrl-C in the middle of a run (Wine turns SIGINT into the console's Ctrl-C): the system
# ends civset.exe at once, before the mode frame, and releases COM1, so that the next run
# opens it and works.
begin
start_radio --silent
interrupted="$WORK/ctrl-c.windows"
(cd "$WORK" && LD_PRELOAD="$MODEM_STATUS" exec "$WINE32" "$WINDOWS_CIVSET" "${typical[@]}" \
  </dev/null >"$interrupted.stdout" 2>"$interrupted.stderr") &
civset_pid=$!
: >"$interrupted.civsim"
while read -r -t 30 -u "$civsim_fd" line; do
  echo "$line" >>"$interrupted.civsim"
  if [[ $line == "rx +"* ]]; then break; fi
done
kill -INT "$civset_pid"
timeout 10 tail --pid="$civset_pid" -f /dev/null || fail "ctrl-c: civset.exe did not end"
# The system's console handler ends the process (Windows: status STATUS_CONTROL_C_EXIT;
# Wine terminates it with 0). Its status is the system's, not civset's: kept, not checked.
status=0
wait "$civset_pid" 2>/dev/null || status=$?
echo "$status" >"$interrupted.status"
run_civset windows "$WORK/ctrl-c-next.windows" "${typical[@]}"
stop_radio "$WORK/ctrl-c-next.windows.civsim"
expect_text ctrl-c "sent before Ctrl-C" "$(frames "$interrupted.civsim")" "$freq_frame"
windows_text_as_linux "$WORK/ctrl-c-next.windows.stdout" >"$WORK/ctrl-c-next.windows.text"
expect_output ctrl-c-next "$opened"$'\n'"$timeout_line"$'\nDone.'
expect_frames ctrl-c-next "$freq_frame" "$mode_frame"
finish "Ctrl-C mid-run ends civset.exe; the next run opens the port"

# ----- scripts and batch files: --batch, exit statuses, -c:COM12

begin
STATUS=0 scenario batch-verify --model IC-756Pro -- "${typical[@]}" --batch --verify
expect_output batch-verify "$opened"$'\nRadio reports: 14195.000 kHz USB filter 2\nDone.'
expect_frames batch-verify "$freq_frame" "$mode_frame" "FE FE 5C E0 03 FD" "FE FE 5C E0 04 FD"
finish "--batch --verify: the read-back line and status 0"

begin
STATUS=4 scenario batch-ng --ng -- "${typical[@]}" --batch
expect_output batch-ng "$opened"$'\n'"$ng_line"$'\nDone.'
finish "--batch: status 4 for an NG"

begin
STATUS=0 scenario batch-help none -- --help --batch
finish "--help --batch: the same text, status 0, no wait"

# Under --batch the error box is a line on standard error, on Windows too: no MessageBoxA
# in Wine's trace, and the status tells that the port did not open.
begin
for system in linux windows; do
  STATUS=2 run_civset "$system" "$WORK/batch-missing-port.$system" \
    -c:9 -b:9600 -f:14195 -m:U -i:2 -r:IC-756Pro --batch
done
windows_text_as_linux "$WORK/batch-missing-port.windows.stdout" >"$WORK/batch-missing-port.windows.text"
diff -u "$WORK/batch-missing-port.linux.stdout" "$WORK/batch-missing-port.windows.text" \
  >"$WORK/batch-missing-port.diff" ||
  fail "batch-missing-port: the Windows build printed other lines ($WORK/batch-missing-port.diff)"
expect_boxes batch-missing-port ""
LC_ALL=C grep -qx $'File not found.\r' "$WORK/batch-missing-port.windows.stderr" ||
  fail "batch-missing-port: no \"File not found.\" line on standard error"
finish "--batch: the error box is a line on standard error, no message box"

begin
scenario com12 --model IC-756Pro -- -c:COM12 -b:9600 -f:14195 -m:U -i:2 -r:IC-756Pro
expect_output com12 $'Opening COM12 @9600 Bd... Ok\nUsing adress: $5C\nDone.'
expect_frames com12 "$freq_frame" "$mode_frame"
finish "-c:COM12 opens COM12"

# ----- finding the radio: --scan, -b:auto and -r:auto, --ports

id_probe="FE FE 00 E0 19 00 FD"

# The radio at 38400 Bd hears nothing at the four rates tried before (Wine sets each rate
# on the pseudo-terminal), and answers the probe at its own.
begin
STATUS=0 scenario scan --model IC-7300 --baud 38400 -- --scan -c:1 --batch
expect_output scan $'Opening COM1 @auto Bd... Ok\nFound IC-7300 ($94) at 38400 Bd\nDone.'
expect_frames scan "$id_probe"
expect_boxes scan ""
finish "--scan finds the radio's rate and address"

begin
STATUS=0 scenario auto-run --model IC-7300 --baud 38400 -- -c:1 -b:auto -r:auto -f:14195 -m:U \
  -i:2 --batch
expect_output auto-run $'Opening COM1 @auto Bd... Ok\nFound IC-7300 ($94) at 38400 Bd\nUsing adress: $94\nDone.'
expect_frames auto-run "$id_probe" "FE FE 94 E0 05 00 50 19 14 00 FD" "FE FE 94 E0 06 01 02 FD"
finish "-b:auto -r:auto: the radio found, then set"

# Wine keeps the registry's list of serial ports for its COM ports (the drivers' devices
# are Wine's: "COM1 -> \Device\Serial0: ..."); they come in the order of their numbers.
begin
STATUS=0 run_civset windows "$WORK/ports.windows" --ports --batch
windows_text_as_linux "$WORK/ports.windows.stdout" >"$WORK/ports.windows.text"
ports_listed="$(after_banner "$WORK/ports.windows.text" | sed -n 's/^\(COM[0-9]*\) -> .*: .*/\1/p')"
[[ "$(head -n 1 <<<"$ports_listed")" == COM1 && "$(tail -n 1 <<<"$ports_listed")" == COM12 ]] ||
  fail "ports: COM1 to COM12 in order, not: $ports_listed"
[[ "$(tail -n 1 "$WORK/ports.windows.text")" == "Done." ]] || fail "ports: no \"Done.\" at the end"
expect_boxes ports ""
finish "--ports lists the ports the registry knows, by number"

echo
echo "wine: $passes passed, $failures failed"
((failures == 0))
