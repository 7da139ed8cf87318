#!/usr/bin/env bash
# Builds what a release ships into dist/:
#
#   sfx_<version>_amd64.deb             sfxpack, both launchers, man page, CMake package
#   sfx-<version>-windows-x86.zip       sfxpack.exe, sfxmain.exe, README, SECURITY, LICENSE
#   SHA256SUMS
#
# The bytes depend on the source alone: SOURCE_DATE_EPOCH (the commit's time
# unless it is set) stands for every time stamp, no build path reaches a
# binary, and archives list their files in a fixed order with fixed times and
# owners. Build directories: build-release-win/ and build-release/.
#
# Run as root on Debian 12 (apt-get, the MinGW Boost in /opt/sfx-win-deps).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)
dist=$root/dist

log() { printf 'release: %s\n' "$*" >&2; }

bash scripts/install-deps.sh lintian zip dpkg-dev
eval "$(bash scripts/setup-windows.sh)"

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
    SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C.UTF-8
umask 022

log "Windows build (build-release-win)"
cmake -S . -B build-release-win -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
      -DCMAKE_PREFIX_PATH="$SFX_WIN_DEPS" -DCMAKE_BUILD_TYPE=Release -DSFX_BUILD_TESTS=OFF >/dev/null
cmake --build build-release-win -j"$jobs" --target sfxmain sfxpack

log "Linux build and Debian package (build-release)"
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DSFX_BUILD_TESTS=OFF \
      -DCMAKE_INSTALL_PREFIX=/usr -DSFX_MAN_PAGE=ON \
      -DSFX_WINDOWS_LAUNCHER="$root/build-release-win/bin/sfxmain.exe" >/dev/null
cmake --build build-release -j"$jobs"
rm -rf build-release/package
(cd build-release && cpack -G DEB >/dev/null)
version=$(sed -n 's/^#define SFX_VERSION "\(.*\)"$/\1/p' build-release/generated/sfx_version.h)
deb=build-release/package/sfx_${version}_$(dpkg --print-architecture).deb
[[ -f $deb ]] || { log "cpack made no $deb"; exit 1; }

log "lintian"
lintian --fail-on error --tag-display-limit 0 "$deb" >&2

log "Windows zip"
stage=build-release/zip/sfx-$version-windows-x86
rm -rf build-release/zip
mkdir -p "$stage"
cp build-release-win/bin/sfxpack.exe build-release-win/bin/sfxmain.exe "$stage/"
cp README.md SECURITY.md LICENSE THIRD-PARTY.md "$stage/"
chmod 0755 "$stage" "$stage"/*.exe
chmod 0644 "$stage"/*.md "$stage/LICENSE"
find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
zip_name=sfx-$version-windows-x86.zip
(cd build-release/zip && rm -f "$zip_name" &&
    find "sfx-$version-windows-x86" -print | LC_ALL=C sort | zip -X -q -@ "$zip_name")

rm -rf "$dist"
mkdir -p "$dist"
cp "$deb" "build-release/zip/$zip_name" "$dist/"
(cd "$dist" && sha256sum -- *.deb *.zip > SHA256SUMS)
log "wrote $dist:"
(cd "$dist" && ls -l && cat SHA256SUMS) >&2
