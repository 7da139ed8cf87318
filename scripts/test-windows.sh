#!/usr/bin/env bash
# Builds the Windows launcher and tests it end to end under Wine, headless.
# Idempotent: installs what is missing (MinGW, Wine, Boost for MinGW, the Wine
# prefix, the native build's packages), then builds and tests incrementally.
#
#   build-win/       the cross build: sfxmain.exe and the Windows test programs
#   build-wintest/   a native build whose Wine tests pack and run them
#
# Run as root (apt-get). Extra arguments go to ctest, e.g. -R Signed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

log() { printf 'test-windows: %s\n' "$*" >&2; }

bash scripts/install-deps.sh
eval "$(bash scripts/setup-windows.sh)"

log "cross build (build-win)"
cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-mingw-i686.cmake" \
      -DCMAKE_PREFIX_PATH="$SFX_WIN_DEPS" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-win -j"$jobs"

log "native build with the Wine tests (build-wintest)"
cmake -S . -B build-wintest -DCMAKE_BUILD_TYPE=Release \
      -DSFX_WINDOWS_BUILD_DIR="$root/build-win" -DSFX_WINEPREFIX="$WINEPREFIX" >/dev/null
cmake --build build-wintest --target sfx_wine_e2e_tests -j"$jobs"

# A persistent Wine server saves the start of Wine's own services on every run.
# One already serving the prefix is used as it is and left running; ours is
# stopped at the end, whatever happens.
unset DISPLAY WAYLAND_DISPLAY
wineserver -f -p >/dev/null 2>&1 &
server=$!
stop_server() {
    if kill -0 "$server" 2>/dev/null; then
        wineserver -k || true
        wait "$server" || true
    fi
}
trap stop_server EXIT
# The first run in a fresh session starts the prefix's services.
WINEDEBUG=-all wine cmd /c exit 0 >/dev/null 2>&1 || true

log "Wine tests"
cd build-wintest
ctest -L wine --output-on-failure -j"$jobs" "$@"
