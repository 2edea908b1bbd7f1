# The end-to-end comparison of civset.exe under Wine with the native civset, for
# scripts/test-wine.sh and its cases (tests/wine/end_to_end.sh): civsim started and
# stopped, one run of either build, what each printed, showed and sent, and the checks of
# a case. Needs, set by the caller:
#   WORK            the folder the runs happen in and leave their output in
#   RADIO           civsim's --link, COM1 on both systems (and COM12)
#   MISSING_PORT    COM9 on Linux; never created (and no COM9 in the Wine prefix)
#   CIVSIM NATIVE_CIVSET WINDOWS_CIVSET    the programs
#   WINE MODEM_STATUS                      the loader, and the stand-in preloaded into it
# civsim_pid is civsim's process while one runs, for the caller's clean-up.

civsim_pid=""
civsim_fd=""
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
    # The Linux error box is a line on standard error; the hints and warnings there are
    # lines of their own on both systems, not boxes.
    (cd "$WORK" && COM1="$RADIO" COM9="$MISSING_PORT" COM12="$RADIO" timeout -k 5 30 "$NATIVE_CIVSET" "$@" \
      </dev/null >"$out.stdout" 2>"$out.stderr") || status=$?
    grep -v -E '^(Hint|Warning): ' "$out.stderr" >"$out.boxes" || true
  else
    # PRELOAD="" runs it without the modem-status stand-in.
    (cd "$WORK" && WINEDEBUG=+relay LD_PRELOAD="${PRELOAD-$MODEM_STATUS}" timeout -k 5 60 \
      "$WINE" "$WINDOWS_CIVSET" "$@" </dev/null >"$out.stdout" 2>"$out.stderr") || status=$?
    boxes_of "$out.stderr" >"$out.boxes"
  fi
  [[ $status -eq ${STATUS-0} ]] || fail "$out: civset ended with status $status, not ${STATUS-0}"
}

# The boxes in Wine's trace: 'Call user32.MessageBoxA(00000000,00cc72a0 "Text",00503ae0
# "Error",00000010) ret=...' is an error box (no owner, title "Error", MB_ICONERROR and
# MB_OK) and gives "Text"; any other box is given whole. Each value has at least eight
# hex digits, more where it needs them (the 64-bit loader: "14011a060 "Error"").
boxes_of() {
  sed -n 's/^[0-9a-f]*:Call user32\.MessageBoxA(\(.*\)) ret=[0-9a-f]*$/\1/p' "$1" |
    sed -E 's/^0{8,},[0-9a-f]{8,} "(.*)",[0-9a-f]{8,} "Error",0{6,}10$/\1/'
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

# ----- servers on 127.0.0.1 for the runs across the network. Each runs under `timeout`,
# which makes a process group of its own and bounds it; server_pid is that group's
# leader while one runs, for the caller's clean-up (stop_server).

server_pid=""

# free_port: a TCP port on 127.0.0.1 that nothing listens on.
free_port() {
  local port
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    port=$((30000 + RANDOM % 20000))
    if ! listening "$port"; then
      echo "$port"
      return
    fi
  done
  echo "no free TCP port found" >&2
  exit 1
}

# listening PORT: whether a socket listens on PORT, read from the system's tables. (A test
# connection would not do: ser2net opens its device for one, and the run that follows at
# once finds the device in use.)
listening() {
  local hex
  hex="$(printf ':%04X' "$1")"
  awk -v port="$hex" 'FNR > 1 && $4 == "0A" && substr($2, length($2) - 4) == port { found = 1 }
    END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# wait_listening PORT...: until each PORT listens; a server that does not within 10 s
# fails the stage.
wait_listening() {
  local port deadline=$((SECONDS + 10))
  for port in "$@"; do
    until listening "$port"; do
      if ((SECONDS >= deadline)); then
        echo "nothing listens on port $port after 10 s" >&2
        exit 1
      fi
      sleep 0.1
    done
  done
}

# start_ser2net RATE: ser2net in front of $RADIO at RATE, a raw TCP port (SER2NET_RAW)
# and an RFC 2217 port (SER2NET_RFC2217), in the foreground and without lock files.
start_ser2net() {
  SER2NET_RAW="$(free_port)"
  SER2NET_RFC2217="$(free_port)"
  local connector="  connector: serialdev,$RADIO,${1}n81,local"
  cat >"$WORK/ser2net.yaml" <<YAML
%YAML 1.1
---
connection: &raw
  accepter: tcp,127.0.0.1,$SER2NET_RAW
$connector
  options:
    kickolduser: true

connection: &rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$SER2NET_RFC2217
$connector
  options:
    kickolduser: true
YAML
  timeout -s KILL 300 /usr/sbin/ser2net -n -d -u -c "$WORK/ser2net.yaml" \
    >"$WORK/ser2net.log" 2>&1 </dev/null &
  server_pid=$!
  wait_listening "$SER2NET_RAW" "$SER2NET_RFC2217"
}

# start_rigctld HAMLIB-MODEL RATE: Hamlib's rigctld for the radio on $RADIO at RATE,
# listening on RIGCTLD_PORT.
start_rigctld() {
  RIGCTLD_PORT="$(free_port)"
  timeout -s KILL 300 rigctld -m "$1" -r "$RADIO" -s "$2" -T 127.0.0.1 -t "$RIGCTLD_PORT" \
    >"$WORK/rigctld.log" 2>&1 </dev/null &
  server_pid=$!
  wait_listening "$RIGCTLD_PORT"
}

# stop_server: ends the server and its bound with SIGKILL, the one signal that ser2net
# does not ignore, sent to the group that timeout made.
stop_server() {
  kill -KILL -- "-$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

# radio_state FILE: the last frequency and the last mode that civsim reported in FILE.
radio_state() {
  grep -E '^frequency ' "$1" | tail -n 1
  grep -E '^mode ' "$1" | tail -n 1
}
