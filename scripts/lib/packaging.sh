# Checks of what `cmake --install` and cpack make, shared by test.sh, test-wine.sh and
# package.sh. Each check prints "ok: ..." per item and returns non-zero at the first
# failure, with the reason on standard error. Needs lib/common.sh.

# man-db filters its helpers through seccomp, which some containers refuse (the helpers
# then die with "Bad system call"); the pages checked here are our own.
export MAN_DISABLE_SECCOMP=1

BANNER_TEXT="sets frequency, mode and filter of Icom radios via CI-V"
PROGRAMS=(civset civsim)

pack_fail() {
  echo "FAIL: $*" >&2
  return 1
}

# check_doc_links DIR: every relative link of the Markdown pages in DIR (and below) leads
# to a file or folder inside DIR, as the pages are installed there; and no page shows the
# program of a source build (./build/civset) where an installed civset is meant. Text
# files with CR LF line ends are read as well.
check_doc_links() {
  local dir page link target path status=0
  dir="$(cd "$1" && pwd)"
  while IFS= read -r -d '' page; do
    if grep -q '\./build/civ' "$page"; then
      pack_fail "$page shows a source build's program (./build/...)" || status=1
    fi
    while IFS= read -r link; do
      target="${link%%#*}"
      [[ -z $target || $target == *://* || $target == mailto:* ]] && continue
      path="$(realpath -m "$(dirname "$page")/$target")"
      if [[ $path != "$dir" && $path != "$dir"/* ]]; then
        pack_fail "$page links to $link, outside $dir" || status=1
      elif [[ ! -e $path ]]; then
        pack_fail "$page links to $link, which is not installed" || status=1
      fi
    done < <(sed 's/\r$//' "$page" | grep -o '](\([^)]*\))' | sed 's/^](//; s/)$//')
  done < <(find "$dir" -name '*.md' -print0)
  ((status == 0)) || return 1
  echo "ok: every link of the pages in $dir resolves there"
}

# check_user_pages DIR: DIR holds the users' pages (docs/user), each as it is in the source
# (line ends aside), their index as README.md, and their links resolve in DIR.
check_user_pages() {
  local dir="$1" page name
  for page in "$ROOT"/docs/user/*.md; do
    name="$(basename "$page")"
    [[ -f $dir/$name ]] || pack_fail "no $name in $dir" || return
    cmp -s <(sed 's/\r$//' "$dir/$name") "$page" ||
      pack_fail "$dir/$name is not docs/user/$name" || return
  done
  [[ -f $dir/README.md ]] || pack_fail "no README.md in $dir" || return
  check_doc_links "$dir" || return
}

# The project version a build folder was configured with.
project_version() {
  sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$1/CMakeCache.txt"
}

# check_manual_page FILE: man renders it, with no warning, at a terminal's usual width.
check_manual_page() {
  local page="$1" warnings
  [[ -f $page ]] || pack_fail "no manual page $page" || return
  warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
  [[ -z $warnings ]] || pack_fail "man warns about $page:
$warnings" || return
  [[ $(LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$page" 2>/dev/null | wc -l) -gt 20 ]] ||
    pack_fail "$page renders to almost nothing" || return
  echo "ok: $page renders without warnings"
}

# check_programs_tree ROOT VERSION: ROOT/bin has both programs, ROOT/share/man/man1 their
# manual pages (compressed), where man finds them, and the programs run: civset shows its
# banner with VERSION, civsim its options.
check_programs_tree() {
  local root version="$2" program banner
  root="$(cd "$1" && pwd)"
  for program in "${PROGRAMS[@]}"; do
    [[ -f $root/bin/$program && -x $root/bin/$program ]] ||
      pack_fail "$root/bin/$program is missing or not executable" || return
    check_manual_page "$root/share/man/man1/$program.1.gz" || return
    [[ $(man -M "$root/share/man" -w "$program" 2>/dev/null) == "$root/share/man/man1/$program.1.gz" ]] ||
      pack_fail "man -M $root/share/man does not find $program" || return
  done
  # Without arguments civset shows its usage screen; its wait for Return ends with the input.
  banner="$("$root/bin/civset" </dev/null | sed -n 1p)"
  [[ $banner == "civset $version - $BANNER_TEXT" ]] ||
    pack_fail "the installed civset shows \"$banner\"" || return
  "$root/bin/civsim" --help | grep -q -- "--model" ||
    pack_fail "the installed civsim does not show its options" || return
  [[ $("$root/bin/civsim" --version) == "civsim $version - a simulated Icom radio on a CI-V line" ]] ||
    pack_fail "the installed civsim shows \"$("$root/bin/civsim" --version)\" for its version" || return
  echo "ok: $root: civset $version and civsim with their manual pages"
}

# check_install_tree BUILD: `cmake --install` of a native build into a fresh prefix.
check_install_tree() {
  local build="$1" prefix="$1/install-check" doc
  rm -rf "$prefix"
  cmake --install "$build" --prefix "$prefix" >/dev/null
  check_programs_tree "$prefix" "$(project_version "$build")" || return
  for doc in copyright changelog.gz; do
    [[ -f $prefix/share/doc/civset/$doc ]] || pack_fail "no $doc in $prefix/share/doc/civset" || return
  done
  check_user_pages "$prefix/share/doc/civset" || return
  rm -rf "$prefix"
}

# configure_deb_build DIR: the release build the .deb is made from, compiled and linked
# with the flags Debian builds its own packages with (dpkg-buildflags, every hardening
# feature on: _FORTIFY_SOURCE, the stack protector, relocations read-only and bound at
# start). Only this build has them: the test builds keep their own flags, as the
# sanitizers do not go with _FORTIFY_SOURCE, and a Debug build has no optimisation for it.
configure_deb_build() {
  local dir="$1"
  local -x DEB_BUILD_MAINT_OPTIONS=hardening=+all
  configure_and_build "$dir" -DCMAKE_BUILD_TYPE=Release -DCIVSET_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)"
}

# make_package BUILD OUT: cpack's package of BUILD (.deb for a native build, .zip for a
# Windows one) in OUT; prints its path.
make_package() {
  local build="$1" out="$2" list
  mkdir -p "$out"
  list="$(cpack --config "$build/CPackConfig.cmake" -B "$out" 2>&1)" ||
    pack_fail "cpack failed:
$list" || return
  sed -n 's/^CPack: - package: \(.*\) generated\.$/\1/p' <<<"$list"
}

# check_deb DEB VERSION: the package's fields, and its files as dpkg unpacks them: the
# programs and their manual pages under /usr, and a changelog whose latest entry is
# VERSION (lintian does not compare them). Then whether apt would install it on this
# machine (its dependencies), asked without installing it, so that the check needs no
# dpkg lock and leaves the system as it is.
check_deb() {
  local deb="$1" version="$2" field expected root
  for field in Package:civset Version:"$version" Section:hamradio Priority:optional; do
    expected="${field#*:}"
    [[ $(dpkg-deb --field "$deb" "${field%%:*}") == "$expected" ]] ||
      pack_fail "$deb: ${field%%:*} is not $expected" || return
  done
  local depends
  depends="$(dpkg-deb --field "$deb" Depends)"
  [[ $depends == *libc6* && $depends == *libstdc++6* ]] ||
    pack_fail "$deb depends on \"$depends\", not on the C and C++ libraries" || return
  root="$(dirname "$deb")/unpacked"
  rm -rf "$root"
  dpkg-deb -x "$deb" "$root"
  check_programs_tree "$root/usr" "$version" || return
  local latest
  latest="$(zcat "$root/usr/share/doc/civset/changelog.gz" | sed -n '1s/^civset (\([^)]*\)).*/\1/p')"
  [[ $latest == "$version" ]] ||
    pack_fail "$deb: the changelog's latest entry is for \"$latest\", not $version" || return
  check_user_pages "$root/usr/share/doc/civset" || return
  rm -rf "$root"
  apt-get install --simulate --no-install-recommends "$deb" >/dev/null 2>&1 ||
    pack_fail "apt would not install $deb here:
$(apt-get install --simulate "$deb" 2>&1 | tail -n 5)" || return
  echo "ok: $deb (Depends: $depends)"
}

# lint_deb DEB: lintian has nothing to report on the package: no error, warning, info
# (the hardening checks are infos) or pedantic finding. What cannot be helped is
# overridden in packaging/debian/lintian-overrides, each with its reason.
lint_deb() {
  local deb="$1" report
  # As root, lintian says on standard error that it would rather not be; that is all.
  report="$(lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" 2>&1)" ||
    pack_fail "lintian on $deb:
$report" || return
  echo "ok: lintian finds nothing to report on $deb"
}

# install_deb_for_real DEB VERSION: installs the package with dpkg, checks what it put on
# the system (the programs run, man finds their pages), and removes it again. Only as
# root, and only where no civset package is installed already (a throwaway CI machine is
# the place for it); elsewhere it says why it leaves the system alone.
install_deb_for_real() {
  local deb="$1" version="$2" banner
  if [[ $(id -u) -ne 0 ]]; then
    echo "skipped: installing $deb for real needs root"
    return
  fi
  if dpkg-query -W -f='${Status}' civset 2>/dev/null | grep -q "install ok installed"; then
    echo "skipped: a civset package is installed here already"
    return
  fi
  timeout 300 dpkg -i "$deb" >/dev/null || pack_fail "dpkg -i $deb failed" || return
  banner="$(/usr/bin/civset --version 2>&1)"
  local status=0
  [[ $banner == "civset $version - $BANNER_TEXT" ]] ||
    pack_fail "the installed civset shows \"$banner\"" || status=1
  [[ -x /usr/bin/civsim ]] || pack_fail "the package installed no civsim" || status=1
  local page
  for page in civset civsim; do
    [[ $(man -w "$page" 2>/dev/null) == /usr/share/man/man1/"$page".1* ]] ||
      pack_fail "man does not find the installed $page(1)" || status=1
  done
  timeout 300 dpkg -r civset >/dev/null || pack_fail "dpkg -r civset failed" || status=1
  [[ ! -e /usr/bin/civset ]] || pack_fail "dpkg -r left /usr/bin/civset behind" || status=1
  ((status == 0)) || return 1
  echo "ok: $deb installs civset, civsim and their manual pages, and removes them again"
}

# check_windows_exe EXE: a 32-bit Windows program (PE32, i386) that needs no DLL beyond
# the system's own; anything else would have to be shipped next to it.
check_windows_exe() {
  local exe="$1" header extra_dlls
  header="$(i686-w64-mingw32-objdump -f "$exe")"
  [[ $header == *"file format pei-i386"* && $header == *"architecture: i386,"* ]] ||
    pack_fail "$exe is not a 32-bit Windows program:
$header" || return
  extra_dlls="$(i686-w64-mingw32-objdump -p "$exe" |
    sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' |
    grep -vxE 'kernel32\.dll|user32\.dll|msvcrt\.dll|advapi32\.dll|ws2_32\.dll|api-ms-win-.*\.dll' || true)"
  [[ -z $extra_dlls ]] ||
    pack_fail "$exe needs DLLs that Windows does not have: $(tr '\n' ' ' <<<"$extra_dlls")" || return
  echo "ok: $exe is a 32-bit Windows program that needs only the system's DLLs"
}

# check_windows_zip ZIP VERSION [WINE]: one folder holding civset.exe, README.txt,
# LICENSE.txt and the users' pages in docs, nothing else; every text with CR LF line ends,
# the pages' links resolving in the folder, and each page that README.txt names there; the program a 32-bit
# Windows one with the system's DLLs only. Given Wine's loader, the program runs (in the caller's prefix)
# and shows its banner; a machine that cannot run 32-bit programs gives none.
check_windows_zip() {
  local zip="$1" version="$2" wine="${3-}" folder="civset-$2-win32" root entries expected page
  local banner
  entries="$(cmake -E tar tf "$zip" | grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')"
  expected="$(for page in "$ROOT"/docs/user/*.md; do echo "$folder/docs/$(basename "$page")"; done
    printf '%s\n' "$folder/LICENSE.txt" "$folder/README.txt" "$folder/civset.exe")"
  expected="$(LC_ALL=C sort <<<"$expected" | tr '\n' ' ')"
  [[ $entries == "$expected" ]] ||
    pack_fail "$zip holds: $entries
instead of: $expected" || return
  root="$(dirname "$zip")/unpacked"
  rm -rf "$root"
  mkdir -p "$root"
  (cd "$root" && cmake -E tar xf "$zip")
  cmp -s <(sed 's/\r$//' "$root/$folder/README.txt") "$ROOT/packaging/windows/README.txt" ||
    pack_fail "$folder/README.txt is not packaging/windows/README.txt" || return
  cmp -s <(sed 's/\r$//' "$root/$folder/LICENSE.txt") "$ROOT/LICENSE" ||
    pack_fail "$folder/LICENSE.txt is not the licence" || return
  local text
  for text in "$root/$folder"/*.txt "$root/$folder"/docs/*.md; do
    ! LC_ALL=C grep -qv $'\r$' "$text" || pack_fail "${text#"$root/"} has lines without CR LF" || return
  done
  check_user_pages "$root/$folder/docs" || return
  for page in $(sed 's/\r$//' "$root/$folder/README.txt" | grep -o 'docs\\[a-z0-9-]*\.md'); do
    [[ -f $root/$folder/docs/${page#docs\\} ]] ||
      pack_fail "$folder/README.txt names $page, which the zip does not hold" || return
  done
  check_windows_exe "$root/$folder/civset.exe" || return
  local tried="checked, not run"
  if [[ -n $wine ]]; then
    banner="$(timeout -k 5 60 "$wine" "$root/$folder/civset.exe" </dev/null 2>/dev/null | sed -n '1s/\r$//p')"
    [[ $banner == "civset $version - $BANNER_TEXT" ]] ||
      pack_fail "the zipped civset.exe shows \"$banner\"" || return
    tried="run under Wine"
  fi
  rm -rf "$root"
  echo "ok: $zip (its civset.exe $tried)"
}
