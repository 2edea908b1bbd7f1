#!/usr/bin/env bash
# Installs what is missing, builds civset and the simulated radio civsim, and does
# civset's main job against civsim: COM1 is pointed at civsim's pseudo-terminal, civset
# sets 14195 kHz USB with the normal filter, and civsim shows its new state.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
cd "$ROOT"

ensure_build_packages

log "building civset and civsim"
cmake -S "$ROOT" -B build -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++ >/dev/null
cmake --build build -j "$JOBS" --target civset civsim

workdir="$(mktemp -d)"
civsim_pid=""
cleanup() {
  if [[ -n "$civsim_pid" ]]; then kill "$civsim_pid" 2>/dev/null || true; fi
  rm -rf "$workdir"
}
trap cleanup EXIT

log "starting civsim, an IC-756Pro at 7000 kHz"
exec {civsim_out}< <(exec ./build/civsim --model IC-756Pro --link "$workdir/radio")
civsim_pid=$!
# Its first line says that the line is ready.
if ! read -r -t 10 -u "$civsim_out" first || [[ $first != "civsim: listening on "* ]]; then
  echo "civsim did not start" >&2
  exit 1
fi

log "COM1=$workdir/radio civset -c:1 -b:9600 -f:14195 -m:U -i:2 -r:IC-756Pro"
# civset waits for Return before it ends; the empty input answers at once.
COM1="$workdir/radio" ./build/civset -c:1 -b:9600 -f:14195 -m:U -i:2 -r:IC-756Pro </dev/null

kill "$civsim_pid"
log "the radio's new state, as civsim reports it"
timeout 10 cat <&"$civsim_out" | grep -E '^(frequency|mode) '
civsim_pid=""
