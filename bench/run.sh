#!/usr/bin/env bash
# Builds civset, civsim and the benchmarks in Release (build-release), measures everything
# in one run and prints one table, with the machine it ran on. Not part of the tests.
set -euo pipefail
source "$(dirname "$0")/../scripts/lib/common.sh"
cd "$ROOT"

ensure_build_packages
ensure_packages libbenchmark-dev libhamlib-utils ser2net wfview

log "Release build"
configure_and_build build-release -DCMAKE_BUILD_TYPE=Release -DCIVSET_BENCH=ON \
  -DCIVSET_BUILD_TESTS=OFF

rows="$(mktemp)"
trap 'rm -f "$rows"' EXIT

log "whole runs: civset and rigctl against civsim (about a minute)"
build-release/bench_runs >>"$rows"

log "finding the radio: --scan at each rate, -r:auto (about a minute)"
build-release/bench_discovery >>"$rows"

log "set runs through rigctld and ser2net (tcp://, rfc2217://), and on the pty"
build-release/bench_net >>"$rows"

log "a set run through wfserver (icom://) and on the pty"
build-release/bench_icom >>"$rows"

log "receive throughput of the serial component through a pseudo-terminal"
# CSV columns: name, iterations, real_time, cpu_time, time_unit, bytes_per_second,
# items_per_second, label, error_occurred, error_message.
build-release/bench_serial_rx --benchmark_format=csv 2>/dev/null |
  awk -F, 'NR > 1 {
    gsub(/"/, "", $1)
    split($1, part, "/")
    if (part[1] == "HandOverRoundTrip") {
      printf "hand-over round trip (thread to main thread and back)\t%.1f us\t(what each message costs)\t-\n", 1e6 / $7
      next
    }
    if (part[1] == "ReceiveWithReadByte") what = "TSerial rxNormal, OnRxData draining with ReadByte"
    else what = "TSerial rxMessage, " part[2] "-byte messages to OnMessage"
    if ($9 == "true") { printf "%s\t%s\t>= 1.0 MB/s, no byte lost\tNO\n", what, $10; next }
    mbs = $6 / 1e6
    printf "%s\t%.2f MB/s, no byte lost\t>= 1.0 MB/s, no byte lost\t%s\n", what, mbs,
      (mbs >= 1.0 ? "yes" : "NO")
  }' >>"$rows"

echo
echo "Machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //'), Linux $(uname -r)"
echo
awk -F'\t' '
  { for (i = 1; i <= 4; ++i) { cell[NR, i] = $i; if (length($i) > width[i]) width[i] = length($i) } }
  END {
    split("Measure|Result|Goal|Met", head, "|")
    for (i = 1; i <= 4; ++i) if (length(head[i]) > width[i]) width[i] = length(head[i])
    printf "| %-*s | %-*s | %-*s | %-*s |\n", width[1], head[1], width[2], head[2], width[3], head[3], width[4], head[4]
    printf "|%s|%s|%s|%s|\n", dash(width[1]), dash(width[2]), dash(width[3]), dash(width[4])
    for (r = 1; r <= NR; ++r)
      printf "| %-*s | %-*s | %-*s | %-*s |\n", width[1], cell[r, 1], width[2], cell[r, 2], width[3], cell[r, 3], width[4], cell[r, 4]
  }
  function dash(n,   s) { s = "-"; while (length(s) < n + 2) s = s "-"; return s }
' "$rows"
