# The end-to-end cases of civset.exe under Wine, each compared with the native civset or
# checked against what it must print, show and send. Sourced by scripts/test-wine.sh once
# the prefix is up, with the helpers of scripts/lib/wine_e2e.sh; what each run printed
# stays in $WORK.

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

# Past 32 bits, where the Windows build's int and long stop: the IC-905 on 10 GHz, set in
# six bytes, read back and shown as the Linux build shows it; the IC-735's four bytes
# refuse 145 MHz before anything is sent; a decimal comma is no frequency.
begin
STATUS=0 scenario ic905-10ghz --model IC-905 -- -c:1 -b:9600 -f:10368.1M -m:USB -r:IC-905 \
  --verify --batch
expect_output ic905-10ghz $'Opening COM1 @9600 Bd... Ok\nUsing adress: $AC\nRadio reports: 10368100.000 kHz USB filter 2\nDone.'
expect_frames ic905-10ghz "FE FE AC E0 05 00 00 10 68 03 01 FD" "FE FE AC E0 06 01 FD" \
  "FE FE AC E0 1A 06 00 00 FD" "FE FE AC E0 03 FD" "FE FE AC E0 04 FD" "FE FE AC E0 1A 06 FD"
STATUS=0 scenario ic905-json --model IC-905 --freq 2304100000 -- -c:1 -b:9600 -r:IC-905 --query \
  --json
[[ $(cat "$WORK/ic905-json.windows.text") == '{"version":1,'*'"frequency_hz":2304100000,'* ]] ||
  fail "ic905-json: not the frequency past 32 bits: $(cat "$WORK/ic905-json.windows.text")"
STATUS=1 scenario ic735-145mhz none -- -c:1 -b:9600 -f:145525 -m:U -i:2 -r:IC-735 --batch
expect_output ic735-145mhz $'*** Error: Frequency too high for this radio! Its CI-V frames carry at most 99999.999 kHz.\n*** Error: Error with commands, aborting, no data written to radio.'
STATUS=1 scenario decimal-comma none -- -c:1 -b:9600 -f:14,074 -m:U -i:2 -r:IC-756Pro --batch
expect_output decimal-comma $'*** Error: Frequency invalid!\n*** Error: Error with commands, aborting, no data written to radio.'
finish "frequencies past 32 bits; a frequency the radio cannot take, or not typed as one"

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
(cd "$WORK" && LD_PRELOAD="$MODEM_STATUS" exec "$WINE" "$WINDOWS_CIVSET" "${typical[@]}" \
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
expect_frames auto-run "$id_probe" "FE FE 94 E0 05 00 50 19 14 00 FD" "FE FE 94 E0 06 01 02 FD" \
  "FE FE 94 E0 1A 06 00 00 FD"
finish "-b:auto -r:auto: the radio found, then set (and its data mode off after USB)"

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

# --json: the same one object on both systems. --scan --save writes the settings file
# (named by --config, in the folder of the runs), and a run that gives only frequency and
# mode takes port, rate and radio from it.
begin
scenario json-query --model IC-7300 --freq 14074000 -- -c:1 -b:9600 -r:IC-7300 --query --json
[[ $(wc -l <"$WORK/json-query.windows.text") -eq 1 &&
  $(cat "$WORK/json-query.windows.text") == '{"version":1,'*'"frequency_hz":14074000,'* ]] ||
  fail "json-query: not one JSON object with the frequency: $(cat "$WORK/json-query.windows.text")"
rm -f "$WORK/wine.conf"
scenario save --model IC-7300 --baud 38400 -- --scan -c:1 --save --config=wine.conf --batch
expect_output save $'Opening COM1 @auto Bd... Ok\nFound IC-7300 ($94) at 38400 Bd\nSaving port COM1, rate 38400 and rig IC-7300 to wine.conf\nDone.'
scenario from-settings --model IC-7300 --baud 38400 -- -f:14.074M -m:PKTUSB --config=wine.conf --batch
expect_frames from-settings "FE FE 94 E0 05 00 40 07 14 00 FD" "FE FE 94 E0 06 01 FD" \
  "FE FE 94 E0 1A 06 01 FD"
finish "--json, and the settings file of --scan --save"

# -c:icom://: the Windows build sets civsim behind wfserver (Icom's LAN protocol), where
# wfserver is installed (the test command installs it). wfserver gets its settings, a null
# audio device and ports of its own in a folder of its own, and is stopped by its pid.
if [[ -x /usr/bin/wfserver ]]; then
  begin
  start_radio --model IC-7300 --baud 19200
  wfhome="$WORK/wfserver"
  mkdir -p "$wfhome"
  echo 'pcm.!default { type null }' >"$wfhome/.asoundrc"
  wfport=$((30000 + RANDOM % 20000))
  # The password "secret" as wfserver stores it: encoded, a backslash written twice.
  cat >"$wfhome/wfserver.ini" <<EOF
[General]
AudioSystem=1

[Server]
ServerEnabled=true
ServerControlPort=$wfport
ServerCivPort=$((wfport + 1))
ServerAudioPort=$((wfport + 2))
Users\\1\\Username=user
Users\\1\\Password=i?@\\\\7X
Users\\1\\UserType=0
Users\\size=1

[Radios]
1\\SerialPortRadio=$RADIO
1\\SerialPortBaud=19200
1\\RigCIVuInt=148
1\\RigName=IC-7300
size=1
EOF
  HOME="$wfhome" XDG_CONFIG_HOME="$wfhome" QT_QPA_PLATFORM=offscreen \
    /usr/bin/wfserver -s "$wfhome/wfserver.ini" -l "$wfhome/wfserver.log" >/dev/null 2>&1 &
  wfserver_pid=$!
  # No wait for it here: civset says its hello for up to 5 s, and wfserver is up in about 1.
  CIVSET_PASSWORD=secret STATUS=0 run_civset windows "$WORK/icom.windows" \
    "-c:icom://user@127.0.0.1:$wfport" -f:14074 -m:USB-D -i:1 -r:IC-7300 --verify --batch
  windows_text_as_linux "$WORK/icom.windows.stdout" >"$WORK/icom.windows.text"
  grep -qx "Radio reports: 14074.000 kHz USB-D filter 1" "$WORK/icom.windows.text" ||
    fail "icom: no read-back of 14074 kHz USB-D filter 1: $(cat "$WORK/icom.windows.text")"
  kill -TERM "$wfserver_pid" 2>/dev/null || true
  wait "$wfserver_pid" 2>/dev/null || true
  stop_radio "$WORK/icom.civsim"
  finish "-c:icom://: set through wfserver, read back"
fi

# ----- across the network through Winsock: raw TCP and RFC 2217 through ser2net, and
# Hamlib's rigctld, each running natively on 127.0.0.1 in front of civsim's pseudo-terminal
# (the test command installs both). One set run through each form.

# net_case NAME EXPECTED-STATE ARGS...: the Windows build sets the radio with ARGS and
# --batch, and must end with status 0, the radio in EXPECTED-STATE (civsim's last
# frequency and mode lines) and the read-back of --verify where ARGS ask for it. The
# server is stopped before civsim, so that civsim's output is complete.
net_case() {
  local name="$1" state="$2"
  shift 2
  STATUS=0 run_civset windows "$WORK/$name.windows" "$@" --batch
  stop_server
  stop_radio "$WORK/$name.civsim"
  windows_text_as_linux "$WORK/$name.windows.stdout" >"$WORK/$name.windows.full"
  without_receive_events "$WORK/$name.windows.full" >"$WORK/$name.windows.text"
  expect_text "$name" "radio state" "$(radio_state "$WORK/$name.civsim")" "$state"
  expect_boxes "$name" ""
}

if [[ -x /usr/sbin/ser2net ]]; then
  begin
  start_radio --model IC-7300 --baud 19200
  start_ser2net 19200
  net_case tcp $'frequency 14074000 Hz\nmode USB-D filter 1' \
    "-c:tcp://127.0.0.1:$SER2NET_RAW" -r:IC-7300 -f:14074 -m:USB-D -i:1 --verify
  expect_output tcp "Opening tcp://127.0.0.1:$SER2NET_RAW... Ok"$'\nUsing adress: $94\nRadio reports: 14074.000 kHz USB-D filter 1\nDone.'
  finish "-c:tcp://: set through ser2net's raw port, read back"

  # The radio runs at 9600 Bd, ser2net opens its port at 19200 Bd: only RFC 2217's rate
  # command lets them meet.
  begin
  start_radio --model IC-7300 --baud 9600
  start_ser2net 19200
  net_case rfc2217 $'frequency 7074000 Hz\nmode LSB filter 2' \
    "-c:rfc2217://127.0.0.1:$SER2NET_RFC2217" -b:9600 -r:IC-7300 -f:7074 -m:LSB -i:2
  expect_output rfc2217 "Opening rfc2217://127.0.0.1:$SER2NET_RFC2217 @9600 Bd... Ok"$'\nUsing adress: $94\nDone.'
  finish "-c:rfc2217://: the remote port set to 9600 Bd, the radio set"
fi

# rigctld changes the radio as it starts (it steps the frequency, switches VFOs); the
# frequency and the mode set here are the last ones. Through an IC-7300 rigctld always
# sends filter 1.
if command -v rigctld >/dev/null; then
  begin
  start_radio --model IC-7300 --baud 19200
  start_rigctld 3073 19200
  net_case rigctld $'frequency 14074000 Hz\nmode USB-D filter 1' \
    "-c:rigctld://127.0.0.1:$RIGCTLD_PORT" -f:14074 -m:USB-D -i:1 --verify
  grep -qx "Opening rigctld://127.0.0.1:$RIGCTLD_PORT... Ok" "$WORK/rigctld.windows.text" ||
    fail "rigctld: no Opening line: $(cat "$WORK/rigctld.windows.text")"
  grep -q "^Radio reports: 14074.000 kHz USB-D passband [0-9]* Hz$" "$WORK/rigctld.windows.text" ||
    fail "rigctld: no read-back of 14074 kHz USB-D: $(cat "$WORK/rigctld.windows.text")"
  finish "-c:rigctld://: set through rigctld, read back"
fi
