# Shared by the scripts in scripts/: package installation and build helpers.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

log() { printf '\n=== %s\n' "$*"; }

# Installs the Debian packages among "$@" that are not installed yet.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$pkg")
    fi
  done
  if ((${#missing[@]})); then
    log "installing ${missing[*]}"
    local sudo=()
    if [[ $(id -u) -ne 0 ]]; then sudo=(sudo); fi
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
      ! dpkg --print-foreign-architectures | grep -qx i386; then
      "${sudo[@]}" dpkg --add-architecture i386
      CIVSET_APT_UPDATED=""  # the new architecture's lists are not there yet
    fi
    # The package lists once per run (the scripts that one calls share it): on a fresh
    # machine each update costs several seconds, and the stages install one after another.
    if [[ -z ${CIVSET_APT_UPDATED-} ]]; then
      "${sudo[@]}" apt-get update -q
      export CIVSET_APT_UPDATED=1
    fi
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends \
      "${missing[@]}"
  fi
}

# What a build needs, native or cross (nlohmann-json serves both, see cmake/CivJson.cmake);
# jq reads civset's JSON in the tests, as a script would.
ensure_build_packages() {
  ensure_packages cmake make g++ libgtest-dev libgmock-dev nlohmann-json3-dev jq
}

# configure_and_build DIR [cmake options...]
# Warnings are errors in these builds; a later -DCIVSET_WERROR=OFF among the options wins.
configure_and_build() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" -DCIVSET_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$JOBS"
}

# run_fuzz_targets BUILD_DIR SECONDS
# Runs each fuzz target for SECONDS on a fresh copy of its seed corpus inside BUILD_DIR,
# so that the corpus in the repository stays as it is. A crash or a broken invariant
# fails, with the end of the target's log and the input left in BUILD_DIR/fuzz-run.
run_fuzz_targets() {
  local dir="$1" seconds="$2" seeds target run max_len
  for seeds in "$ROOT"/fuzz/corpus/*/; do
    target="$(basename "$seeds")"
    # FUZZ_SKIP: targets known to break an invariant today (see the test command).
    if [[ " ${FUZZ_SKIP-} " == *" $target "* ]]; then
      echo "fuzz target $target skipped: it breaks invariants not yet mended"
      continue
    fi
    run="$dir/fuzz-run"
    rm -rf "${run:?}/$target"
    mkdir -p "$run/$target"
    cp "$seeds"* "$run/$target/"
    # Command lines are short; long ones only slow the regular expressions down.
    max_len=4096
    if [[ $target == options ]]; then max_len=512; fi
    if ! (cd "$run" && "../fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" \
      -print_final_stats=1 "$target" 2>"$target.log"); then
      tail -n 40 "$run/$target.log"
      return 1
    fi
    echo "fuzz_$target: $(grep -m1 '^Done' "$run/$target.log")"
  done
}
