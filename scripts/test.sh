#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: unit, pseudo-terminal
# and end-to-end tests with g++ (and that build's install tree; the .deb from a release
# build, checked by lintian),
# again under AddressSanitizer+UndefinedBehaviorSanitizer and (the threaded ones)
# ThreadSanitizer with clang, the fuzz targets for a short time, and the Windows build
# (and its zip) under Wine: the 32-bit one, or where this machine cannot run 32-bit
# programs the 64-bit test build (scripts/test-wine.sh). The last line says which.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
source "$ROOT/scripts/lib/packaging.sh"
source "$ROOT/scripts/lib/wine.sh"
cd "$ROOT"

ensure_build_packages
# ser2net and rigctld (libhamlib-utils): the servers the network tests start.
ensure_packages clang clang-format libclang-rt-14-dev libhamlib-utils ser2net dpkg-dev file man-db \
  groff-base
# wfview ships wfserver, the server of Icom's LAN protocol that the icom:// tests start (each
# writes its settings and a null audio device into a folder of its own).
ensure_packages wfview
# flrig, the other hub, which the kit's tests run under Xvfb in front of civsim.
ensure_packages flrig xvfb xauth
# The rigctld tests run against Hamlib 4.7.2 too, from the project's shared tools beside the
# repository (a test says so and skips where it is not there).
export CIVSET_HAMLIB_4_7_DIR="${CIVSET_HAMLIB_4_7_DIR:-$ROOT/../shared/tools/hamlib-4.7.2}"

log "source format"
find frontend radiolink net rigctld icomlan serial platform tools tests bench fuzz \
  \( -name '*.cpp' -o -name '*.h' \) -print0 |
  xargs -0 clang-format --dry-run --Werror

log "g++ build and tests"
configure_and_build build -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=g++
ctest --test-dir build --output-on-failure -j "$JOBS"

log "install tree, manual pages, users' pages and .deb"
check_install_tree build
# The .deb comes from a release build with Debian's hardening flags, as package.sh makes it.
ensure_packages lintian
configure_deb_build build-deb
deb="$(make_package build-deb build-deb/packages)"
check_deb "$deb" "$(project_version build-deb)"
lint_deb "$deb"
install_deb_for_real "$deb" "$(project_version build-deb)"

log "clang build with AddressSanitizer and UndefinedBehaviorSanitizer"
configure_and_build build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DCIVSET_SANITIZE=address,undefined
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$JOBS"

log "clang build with ThreadSanitizer (threaded tests)"
configure_and_build build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ \
  -DCIVSET_SANITIZE=thread
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$JOBS" -L threaded

log "fuzz targets, ${FUZZ_SECONDS:=20} s each"
configure_and_build build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCIVSET_FUZZ=ON -DCIVSET_BUILD_TESTS=OFF -DCIVSET_BUILD_TOOLS=OFF
run_fuzz_targets build-fuzz "$FUZZ_SECONDS"

log "Windows build under Wine"
"$ROOT/scripts/test-wine.sh"
choose_windows_test_build  # as test-wine.sh chose, for the summary

echo
echo "all test stages passed; Windows: $(windows_test_summary)"
