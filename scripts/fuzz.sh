#!/usr/bin/env bash
# Fuzzes, for a bounded time shared between them, the two targets: the
# container reader with the extraction, and the tool's readers of PE files.
#
#   bash scripts/fuzz.sh [SECONDS]     (default 60, the whole run)
#
# Builds fuzz/ with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# into build-fuzz/, replays every kept regression input, then fuzzes each
# target from its committed seeds plus the corpus grown by earlier runs
# (build-fuzz/corpus, build-fuzz/pe_corpus). A finding is saved under
# build-fuzz/findings/ and the script exits 1; fix it, then copy the input into
# the target's regressions folder so that it is replayed from then on.
# SFX_FUZZ_BUILD names another build directory, for a long run beside short ones.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}

bash scripts/install-deps.sh clang-14 libclang-rt-14-dev

build=${SFX_FUZZ_BUILD:-$root/build-fuzz}
CC=clang-14 CXX=clang++-14 cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target container_fuzzer pe_fuzzer

# The target writes only below TMPDIR; keep that, and libFuzzer's own files,
# inside the build directory.
work=$build/work
mkdir -p "$work" "$build/findings"
export TMPDIR=$work
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Inputs up to 16 KiB from the start (no slow growth of the length limit,
# which a 60 s run would never see through): room for PE headers, a payload
# and a certificate table of a real signature's size (7.5 KiB) with more
# hidden in it, or for a small program's resources.
limits=(-rss_limit_mb=1024 -malloc_limit_mb=512 -timeout=10 -max_len=16384 -len_control=0)

# fuzz TARGET SECONDS SEEDS REGRESSIONS DICTIONARY...
fuzz() {
    local target=$1 time=$2 seeds=$3 regressions=$4
    shift 4
    local fuzzer=$build/bin/$target corpus=$build/${seeds##*/}
    mkdir -p "$corpus"
    local inputs=("$regressions"/*)
    if [[ -e ${inputs[0]} ]]; then
        echo "$target: replaying ${#inputs[@]} regression inputs"
        (cd "$work" && "$fuzzer" "${limits[@]}" "${inputs[@]}" >"$build/$target-replay.log" 2>&1) || {
            cat "$build/$target-replay.log" >&2
            echo "a regression input fails again" >&2
            return 1
        }
    fi
    echo "$target: fuzzing for $time s"
    local status=0
    (cd "$work" && "$fuzzer" "${limits[@]}" -max_total_time="$time" -print_final_stats=1 "$@" \
        -artifact_prefix="$build/findings/$target-" "$corpus" "$seeds") >"$build/$target.log" 2>&1 || status=$?
    grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' \
        "$build/$target.log" || true
    if ((status != 0)); then
        grep -E -A30 'ERROR|finding|Test unit written' "$build/$target.log" | head -60 >&2 || true
        echo "fuzzing found a problem: see $build/$target.log and $build/findings/" >&2
        return 1
    fi
}

status=0
first=$(( (seconds + 1) / 2 ))
fuzz container_fuzzer "$first" "$root/fuzz/corpus" "$root/fuzz/regressions" \
    -dict="$root/fuzz/catalogue.dict" || status=1
fuzz pe_fuzzer "$(( seconds - first > 0 ? seconds - first : 1 ))" "$root/fuzz/pe_corpus" \
    "$root/fuzz/pe_regressions" -dict="$root/fuzz/pe.dict" || status=1
((status == 0)) && echo "no findings"
exit "$status"
