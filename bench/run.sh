#!/usr/bin/env bash
# Extraction benchmarks: the launcher against cp -r + rm -rf, tar, makeself and
# 7-Zip's console SFX, plus start-up on a signed container and catalogue reading.
#
#   bash bench/run.sh            full run (about 15 minutes); writes bench/RESULTS.md
#                                and bench/results.png
#   bash bench/run.sh --quick    small payloads, one or two runs: checks that the
#                                suite still works, judges nothing; its report
#                                goes to the work directory
#
# Other options: --build DIR (default build-bench), --work DIR (default
# bench/work, git-ignored; payloads and the temporary directory live there;
# remove it to reclaim about 1.2 GB), --baseline LAUNCHER or --baseline-rev REV
# (another sfxmain, or the one committed at REV, measured beside this one; REV
# gives its sfxmain.exe under Wine too), --only LETTERS (a subset of the
# payloads a b c, the measurements d e, and w: everything under Wine).
#
# Under Wine the Windows launcher is set against an NSIS package doing the same
# job and a program doing it the plainest way (CopyFileW, CreateProcessW, then
# deletion), in a Wine prefix of the benchmark's own (bench/work/wine-prefix,
# made on the first run). The measurement modules are bench.py (POSIX, and the
# run as a whole) and wine_bench.py; both take their payloads from
# bench_common.py and write through report.py. bench/NOTES.md keeps what was
# measured by hand.
set -euo pipefail
cd "$(dirname "$0")/.."
command="bash bench/run.sh${*:+ $*}"

build=build-bench
work=bench/work
quick=0
baseline_rev=
only=abcdew
extra=()
while (($#)); do
    case "$1" in
        --quick) quick=1; extra+=(--quick) ;;
        --build) build="$2"; shift ;;
        --work) work="$2"; shift ;;
        --baseline) extra+=("$1" "$2"); shift ;;
        --only) only="$2"; shift ;;
        --baseline-rev) baseline_rev="$2"; shift ;;
        *) echo "usage: bash bench/run.sh [--quick] [--build DIR] [--work DIR]" \
                "[--baseline LAUNCHER | --baseline-rev REV] [--only LETTERS]" >&2; exit 2 ;;
    esac
    shift
done

bash scripts/install-deps.sh libbenchmark-dev makeself p7zip-full time python3 python3-matplotlib

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSFX_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target sfxmain sfxpack sfx_catalogue_bench >/dev/null

wine=0
[[ $only == *w* ]] && wine=1
if ((wine)); then
    # MinGW, Boost for MinGW, Wine and makensis.
    eval "$(bash scripts/setup-windows.sh)"
    unset DISPLAY WAYLAND_DISPLAY
    cross_build() { # SOURCE BUILD TARGET...
        local source dir=$2
        source=$(realpath "$1")
        shift 2
        cmake -S "$source" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$source/cmake/toolchain-mingw-i686.cmake" \
            -DCMAKE_PREFIX_PATH="$SFX_WIN_DEPS" -DCMAKE_BUILD_TYPE=Release -DSFX_BUILD_TESTS=OFF -DSFX_BUILD_BENCH=ON >/dev/null
        cmake --build "$dir" -j"$(nproc)" --target "$@" >/dev/null
    }
    cross_build "$PWD" "$build-win" sfxmain bench_installer_stand_in bench_copy_tree
    # Shared by the quick and the full run: a prefix takes a while to make.
    extra+=(--windows-build "$build-win" --wine-prefix "$work/wine-prefix")
fi

# The quick run keeps its small payloads apart, so that it never makes a full
# run write its large ones again.
((quick)) && work="$work/quick"
mkdir -p "$work"
if [[ -n $baseline_rev ]]; then
    # The launcher as committed at REV, unpacked with git archive (the work
    # tree is left alone) and built once per revision.
    rev=$(git rev-parse --short "$baseline_rev^{commit}")
    command=${command/--baseline-rev $baseline_rev/--baseline-rev $rev}
    base="$work/baseline-$rev"
    if [[ ! -x $base/build/bin/sfxmain ]]; then
        rm -rf "$base"
        mkdir -p "$base/src"
        git archive "$rev" | tar -x -C "$base/src"
        cmake -S "$base/src" -B "$base/build" -DCMAKE_BUILD_TYPE=Release -DSFX_BUILD_TESTS=OFF \
            >/dev/null
        cmake --build "$base/build" -j"$(nproc)" --target sfxmain >/dev/null
    fi
    extra+=(--baseline "$base/build/bin/sfxmain" --baseline-name "sfxmain @ $rev")
    if ((wine)); then
        [[ -f $base/build-win/bin/sfxmain.exe ]] || cross_build "$base/src" "$base/build-win" sfxmain
        extra+=(--baseline-exe "$base/build-win/bin/sfxmain.exe")
    fi
fi
if ((quick)); then
    report=("--report" "$work/RESULTS.md")
else
    report=("--report" bench/RESULTS.md --plot bench/results.png)
fi
# Debian's interpreter, which is the one python3-matplotlib serves.
exec /usr/bin/python3 bench/bench.py --build "$build" --work "$work" "${report[@]}" \
    --only "$only" --command "$command" "${extra[@]}"
