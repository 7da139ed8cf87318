#!/usr/bin/env bash
# The release checks: what an installer author downloads, installs and builds
# with keeps working.
#
#   1. scripts/release.sh writes dist/ (lintian reports no errors).
#   2. The .deb installs with dpkg; the installed sfxpack answers --version and,
#      without --stub, packs a Windows installer into a container that runs
#      it under Wine.
#   3. The consumer project (tests/consumer) builds against the installed
#      package and against an install tree moved elsewhere, with Make and
#      Ninja (scripts/test-consumer.sh).
#   4. The package is removed and leaves nothing behind.
#   5. The same source built again in another directory, later, gives the same
#      bytes: packages and every binary; no binary holds a build path.
#
# Run as root on Debian 12; the Windows set-up is scripts/setup-windows.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

me=test-release
source scripts/check-helpers.sh

work=$(mktemp -d /tmp/sfx-release-test.XXXXXX)
installed=0
cleanup() {
    if ((installed)); then dpkg --purge sfx >/dev/null 2>&1 || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# The commit's time, also for a work tree with changes: both builds agree.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH

log "1. release build"
bash scripts/release.sh
eval "$(bash scripts/setup-windows.sh 2>/dev/null)"
export WINEPREFIX WINEDEBUG=-all LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
deb=$(compgen -G "dist/sfx_*.deb")
version=$(dpkg-deb --field "$deb" Version)
echo "package: $deb, $(stat -c %s "$deb") bytes; zip: $(stat -c %s dist/*.zip) bytes"

log "2. the package installs and packs without further set-up"
if dpkg -s sfx >/dev/null 2>&1; then
    fail "a package named sfx is installed already; remove it first"
fi
installed=1
quietly dpkg -i "$deb"
expect_equal "sfxpack --version" "sfxpack $version" "$(sfxpack --version)"
man -w sfxpack >/dev/null || fail "no man page for sfxpack"
mkdir -p "$work/installer/bin" "$work/out"
i686-w64-mingw32-gcc -O2 -mwindows -o "$work/installer/bin/setup.exe" tests/release/installer.c
echo "config" > "$work/installer/settings.ini"
(cd "$work" && sfxpack pack -o out/setup.exe installer) >/dev/null
sfxpack verify "$work/out/setup.exe" >/dev/null
wine "$work/out/setup.exe" --quiet >/dev/null 2>&1 || true
[[ -f $work/out/installed.txt ]] || fail "the container's installer did not run under Wine"
expect_equal "installer arguments" "--quiet|/I|Z:${work//\//\\}\\out" \
    "$(tr -d '\r' < "$work/out/installed.txt" | paste -sd '|')"

log "3. consumer project"
quietly cmake --install build-release --prefix "$work/moved-from"
mv "$work/moved-from" "$work/prefix"
bash scripts/test-consumer.sh /usr "$work/prefix"

log "4. removal"
files=$(dpkg -L sfx | while read -r f; do [[ -f $f ]] && echo "$f"; done)
quietly dpkg --purge sfx
installed=0
for f in $files; do
    [[ ! -e $f ]] || fail "$f is left after removal"
done
hash -r
! command -v sfxpack >/dev/null || fail "sfxpack is still on PATH after removal"

log "5. a second build elsewhere gives the same bytes"
copy=$work/elsewhere/src
mkdir -p "$copy"
# The work tree as it is, changes included, without its build directories.
git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$copy"
(cd "$copy" && bash scripts/release.sh >/dev/null 2>&1) || fail "the second release build failed"
binaries=(build-release-win/bin/sfxmain.exe build-release-win/bin/sfxpack.exe
          build-release/bin/sfxpack build-release/bin/sfxmain dist/SHA256SUMS)
for f in "${binaries[@]}"; do
    cmp -s "$f" "$copy/$f" || fail "$f differs between $root and $copy"
done
cmp -s dist/SHA256SUMS "$copy/dist/SHA256SUMS" || fail "the packages differ"
# No build path reaches a binary: not the source or build directories of
# either build, nor the prefix of the Windows build's dependencies.
for f in "${binaries[@]::4}"; do
    for path in "$root" "$copy" "$SFX_WIN_DEPS"; do
        ! grep -qaF "$path" "$f" || fail "$f holds the build path $path"
    done
done
cat dist/SHA256SUMS
log "all release checks passed"
