#!/usr/bin/env bash
# Installs what is missing, builds civset and shows what it does with a command line:
# the usage screen, and the report on a command line with mistakes in it.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
cd "$ROOT"

ensure_build_packages

log "building civset"
configure_and_build build -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++

# civset waits for Return before it ends; the empty input below answers at once.
demo() {
  log "civset ${*:-(no options)}"
  ./build/civset "$@" </dev/null
}

demo
demo -c:1 -b:9600 -f:14195.x -m:Q -i:2 -r:IC-7000 -v
