#!/usr/bin/env bash
# Fuzzes the container reader and the extraction for a bounded time.
#
#   bash scripts/fuzz.sh [SECONDS]     (default 60)
#
# Builds fuzz/ with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# into build-fuzz/, replays every kept regression input, then fuzzes from the
# committed seeds plus the corpus grown by earlier runs (build-fuzz/corpus).
# A finding is saved under build-fuzz/findings/ and the script exits 1; fix it,
# then copy the input into fuzz/regressions/ so that it is replayed from then on.
# SFX_FUZZ_BUILD names another build directory, for a long run beside short ones.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}

bash scripts/install-deps.sh clang-14 libclang-rt-14-dev

build=${SFX_FUZZ_BUILD:-$root/build-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target container_fuzzer
fuzzer=$build/bin/container_fuzzer

# The target writes only below TMPDIR; keep that, and libFuzzer's own files,
# inside the build directory.
work=$build/work
mkdir -p "$work" "$build/corpus" "$build/findings"
export TMPDIR=$work
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Inputs up to 16 KiB from the start (no slow growth of the length limit,
# which a 60 s run would never see through): room for PE headers, a payload
# and a certificate table of a real signature's size (7.5 KiB) with more
# hidden in it.
limits=(-rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10 -max_len=16384 -len_control=0)

regressions=("$root"/fuzz/regressions/*)
if [[ -e ${regressions[0]} ]]; then
    echo "replaying ${#regressions[@]} regression inputs"
    (cd "$work" && "$fuzzer" "${limits[@]}" "${regressions[@]}" >"$build/replay.log" 2>&1) || {
        cat "$build/replay.log" >&2
        echo "a regression input fails again" >&2
        exit 1
    }
fi

echo "fuzzing for $seconds s"
status=0
(cd "$work" && "$fuzzer" "${limits[@]}" -max_total_time="$seconds" -print_final_stats=1 \
    -dict="$root/fuzz/catalogue.dict" -artifact_prefix="$build/findings/" \
    "$build/corpus" "$root/fuzz/corpus") >"$build/fuzz.log" 2>&1 || status=$?

grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' \
    "$build/fuzz.log" || true
if ((status != 0)); then
    grep -E -A30 'ERROR|finding|Test unit written' "$build/fuzz.log" | head -60 >&2 || true
    echo "fuzzing found a problem: see $build/fuzz.log and $build/findings/" >&2
    exit 1
fi
echo "no findings"
