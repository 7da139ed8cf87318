#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the native suite, the
# same suite under AddressSanitizer and UBSan, a bounded fuzzing run, the
# Windows launcher and sfxpack.exe under Wine, the release checks, and the
# benchmarks in their quick form (run so that they cannot rot; their figures
# are not judged here).
set -euo pipefail
cd "$(dirname "$0")/.."

step() { printf '\n=== %s\n' "$*"; }

step "native build and tests"
bash scripts/build.sh
summary=build/native-tests.log
(cd build && ctest --output-on-failure -j"$(nproc)") | tee "$summary"

step "sanitizers"
bash scripts/test-sanitizers.sh

step "fuzzing (60 s)"
bash scripts/fuzz.sh 60

step "Windows launcher under Wine"
bash scripts/test-windows.sh

step "release: packages, install, consumer project, reproducible bytes"
bash scripts/test-release.sh

step "benchmarks, quick form"
bash bench/run.sh --quick

# The native suite runs once; its closing lines, as ctest printed them in the
# first step, end the log so that CI reads them last.
step "summary: the native suite"
sed -n '/tests passed/,$p' "$summary"
