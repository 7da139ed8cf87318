#!/usr/bin/env bash
# Builds everything, packs the bundled example into a self-extracting
# launcher and runs it: the example installer prints what it received.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null

work=build/example
rm -rf "$work"
mkdir -p "$work"
cp -r example/payload "$work/tree"
cp build/bin/example_setup "$work/tree/setup.exe"

build/bin/sfxpack pack --stub build/bin/sfxmain -o "$work/example-installer" "$work/tree"
build/bin/sfxpack list "$work/example-installer"
echo
status=0
"$work/example-installer" --quiet "an argument with spaces" || status=$?
echo "launcher exit status: $status"
exit "$status"
