#!/usr/bin/env bash
# The CMake package as an installer author uses it: tests/consumer builds
# against each install prefix given, from clean, with Make and with Ninja;
# its containers are packed (one from a tree made during the build), the POSIX
# ones run, a change of the tree packs it again, and the calls that cannot
# work fail when the project is configured.
#
#   bash scripts/test-consumer.sh PREFIX...
#
# Called by scripts/test-release.sh; a prefix holds an installed sfx with its
# Windows launcher. Run as root (installs ninja-build when it is missing).
set -euo pipefail
cd "$(dirname "$0")/.."
(($#)) || { echo "usage: bash scripts/test-consumer.sh PREFIX..." >&2; exit 2; }

me=test-consumer
source scripts/check-helpers.sh

bash scripts/install-deps.sh ninja-build
work=$(mktemp -d /tmp/sfx-consumer-test.XXXXXX)
trap 'rm -rf "$work"' EXIT

for prefix in "$@"; do
    sfxpack=$prefix/bin/sfxpack
    for generator in "Unix Makefiles" Ninja; do
        log "$prefix, $generator"
        consumer=$work/consumer
        rm -rf "$consumer"
        cp -r tests/consumer "$consumer"
        # The Windows containers' programs: a Windows launcher starts nothing else.
        mkdir -p "$consumer/windows-payload"
        for program in setup helper; do
            quietly i686-w64-mingw32-gcc -O2 -mwindows -o "$consumer/windows-payload/$program.exe" \
                tests/release/installer.c
        done
        build=$consumer/build
        quietly cmake -S "$consumer" -B "$build" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix"
        quietly cmake --build "$build"
        used=$(sed -n 's/^sfx_DIR:PATH=//p' "$build/CMakeCache.txt")
        [[ $used == "$prefix"/* ]] || fail "find_package(sfx) took $used, not the tree under $prefix"
        expect_equal "consumer's POSIX container" "setup ran with: a /I $build" \
            "$("$build/posix-installer" a)"
        expect_equal "the container of the tree made during the build" \
            "setup ran with: b /I $build/dist" "$("$build/dist/staged-installer" b)"
        # The installed Windows launcher, with the level the project asked for.
        "$sfxpack" verify "$build/windows/setup.exe" |
            grep -qx 'execution level: requireAdministrator' ||
            fail "the Windows container does not carry the level EXECUTION_LEVEL asked for"
        "$sfxpack" verify "$build/windows/setup.exe" |
            grep -qx "icon: neither the program's nor the launcher's own (1 image)" ||
            fail "the Windows container does not wear the icon ICON named"
        "$sfxpack" verify "$build/dist/setup.exe" |
            grep -qx 'execution level: highestAvailable' ||
            fail "the Windows container of the staged tree does not carry its level"
        "$sfxpack" verify "$build/dist/setup.exe" | grep -qx 'program: helper.exe' ||
            fail "the Windows container of the staged tree does not start the PROGRAM named"
        "$sfxpack" verify "$build/windows/setup.exe" | grep -qx 'program: setup.exe' ||
            fail "the Windows container does not start setup.exe, the program chosen by default"
        # A build with nothing changed packs nothing.
        before=$(stat -c %Y.%y "$build/posix-installer")
        quietly cmake --build "$build"
        expect_equal "an unchanged tree left alone" "$before" "$(stat -c %Y.%y "$build/posix-installer")"
        # A file that appears, and one that goes, pack the tree again.
        echo new > "$consumer/payload/docs/new.txt"
        quietly cmake --build "$build"
        "$sfxpack" list "$build/posix-installer" | grep -qx 'docs\\new.txt' ||
            fail "a new file did not repack the container"
        echo extra > "$build/stage/extra.txt"
        quietly cmake --build "$build"
        "$sfxpack" list "$build/dist/staged-installer" | grep -qx 'extra.txt' ||
            fail "a file added to the tree made during the build did not repack its container"
        rm "$consumer/payload/docs/new.txt"
        quietly cmake --build "$build"
        ! "$sfxpack" list "$build/posix-installer" | grep -q 'new.txt' ||
            fail "a removed file did not repack the container"
    done

    log "$prefix: calls refused at configuration"
    for case in unknown-level:"EXECUTION_LEVEL administrator is none of" \
                missing-tree:"does not exist and nothing makes it"; do
        rm -rf "$work/refused"
        if cmake -S tests/consumer/refused -B "$work/refused" -DCMAKE_PREFIX_PATH="$prefix" \
                 -DCASE="${case%%:*}" >"$work/command.log" 2>&1; then
            fail "${case%%:*}: the project configured"
        fi
        # CMake wraps its messages: compare without the line breaks.
        tr -s ' \n' ' ' <"$work/command.log" | grep -qF "${case#*:}" ||
            { cat "$work/command.log" >&2; fail "${case%%:*}: not the message '${case#*:}'"; }
    done
done
log "all consumer checks passed"
