#!/usr/bin/env bash
# Makes the packages of a release into build-package/:
#   civset_<version>_<arch>.deb   civset and civsim with their manual pages, from a native
#                                 release build with Debian's hardening flags
#                                 (build-package/native); lintian has nothing to report
#   civset-<version>-win32.zip    civset.exe, README.txt and LICENSE.txt, from the Windows build
#                                 (build-win32, made by build-win32.sh)
# and checks each as the test command does. Installs what is missing.
# `package.sh deb` or `package.sh zip` makes only the one.
set -euo pipefail
source "$(dirname "$0")/lib/common.sh"
source "$ROOT/scripts/lib/packaging.sh"
source "$ROOT/scripts/lib/wine.sh"
cd "$ROOT"

what="${1:-all}"
case "$what" in
  all | deb | zip) ;;
  *)
    echo "usage: $0 [deb|zip]" >&2
    exit 2
    ;;
esac
OUT="$ROOT/build-package"

if [[ $what != zip ]]; then
  ensure_build_packages
  ensure_packages dpkg-dev file man-db groff-base lintian
  log "native release build for the .deb, with Debian's hardening flags"
  configure_deb_build "$OUT/native"
  log ".deb"
  deb="$(make_package "$OUT/native" "$OUT")"
  check_deb "$deb" "$(project_version "$OUT/native")"
  lint_deb "$deb"
fi

if [[ $what != deb ]]; then
  ensure_packages wine wine64 wine32:i386 g++-multilib
  "$ROOT/scripts/build-win32.sh"
  log "Windows zip"
  zip="$(make_package build-win32 "$OUT")"
  choose_windows_test_build
  if [[ $WINDOWS_ARCH == win32 ]]; then
    # The zip's civset.exe is tried under Wine, in a prefix of its own.
    use_wine_prefix "$OUT/wineprefix" win32
    check_windows_zip "$zip" "$(project_version build-win32)" "$WINE"
    wineserver -k 2>/dev/null || true
  else
    echo "$WINDOWS_WHY: the zipped civset.exe is checked without running it"
    check_windows_zip "$zip" "$(project_version build-win32)"
  fi
fi

log "packages in $OUT"
ls -1 "$OUT"/*.deb "$OUT"/*.zip 2>/dev/null || true
