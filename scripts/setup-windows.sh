#!/usr/bin/env bash
# Prepares a Debian 12 machine to cross-build the launcher for 32-bit Windows
# and to run it under Wine, headless. Idempotent: a second run only checks.
#
#   1. Debian packages: MinGW-w64 i686 compilers, Wine (32-bit), osslsigncode, openssl,
#      nsis (real installers for the tests, the peer of the benchmarks) and icoutils.
#   2. Boost 1.74 Serialization + Filesystem as static MinGW libraries, built
#      from Debian's boost1.74 source package, cached in $SFX_WIN_DEPS (the
#      prefix a cross build is given as CMAKE_PREFIX_PATH). The source package
#      comes through an apt configuration of the script's own: the machine's
#      apt sources and package lists are left as they were.
#   3. One shared 32-bit Wine prefix in $WINEPREFIX, with relay tracing of
#      MessageBoxA/W enabled so tests can read message box texts from stderr.
#
# Run as root (apt-get). What it prints on stdout is the variables to export,
# quoted for eval "$(bash scripts/setup-windows.sh)".
set -euo pipefail

SFX_WIN_DEPS=${SFX_WIN_DEPS:-/opt/sfx-win-deps}
WINEPREFIX=${WINEPREFIX:-/opt/sfx-wine}
SRC_CACHE="$SFX_WIN_DEPS/src"
JOBS=$(nproc 2>/dev/null || echo 2)
HOST=i686-w64-mingw32

log() { printf 'setup-windows: %s\n' "$*" >&2; }

export DEBIAN_FRONTEND=noninteractive

# --- 1. Debian packages -----------------------------------------------------

# nsis builds the real installers the tests pack and the peer the benchmarks
# measure against; icoutils reads resources back.
PACKAGES=(g++-mingw-w64-i686 wine wine32:i386 osslsigncode openssl nsis icoutils)

missing=()
for p in "${PACKAGES[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done

if ((${#missing[@]})); then
    log "installing: ${missing[*]}"
    # wine32 is an i386 package: the architecture stays as long as it is
    # installed (dpkg refuses to drop an architecture that packages use).
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        dpkg --add-architecture i386
    fi
    apt-get update -qq
    apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
    log "packages: already installed"
fi

# --- 2. Boost for MinGW -----------------------------------------------------

BOOST_INC="$SFX_WIN_DEPS/include"
BOOST_LIB="$SFX_WIN_DEPS/lib"

SER_SOURCES=(archive_exception basic_archive basic_iarchive basic_iserializer
             basic_serializer_map basic_text_iprimitive extended_type_info
             extended_type_info_typeid text_iarchive)
# The last three are not needed by directory iteration and current_path, but
# are cheap and complete the library (the linker only takes what is used).
FS_SOURCES=(codecvt_error_category directory exception operations path
            path_traits windows_file_codecvt portability unique_path
            utf8_codecvt_facet)

# The machine's own deb entries turned into deb-src entries with the same URIs,
# suites, components and keyring, so that mirrors and proxies keep working.
deb822_source_entries() {
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [[ -f $f ]] || continue
        awk '
            /^[[:space:]]*#/ { next }
            /^[[:space:]]*$/ { if (deb) printf "%s\n", stanza; stanza = ""; deb = 0; next }
            /^Types:/ { deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/); $0 = "Types: deb-src" }
            { stanza = stanza $0 "\n" }
            END { if (deb) printf "%s\n", stanza }
        ' "$f"
    done
}
one_line_source_entries() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [[ -f $f ]] || continue
        sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"
    done
}

# Downloads a source package into the current directory through an apt
# configuration of its own (source lists, package lists and caches in a
# directory removed afterwards): the machine's sources and indexes stay as
# they were.
download_source_package() { # PACKAGE
    local private status=0
    private=$(mktemp -d /tmp/sfx-apt-source.XXXXXX)
    mkdir -p "$private/sources.list.d" "$private/lists/partial" "$private/cache/archives/partial"
    deb822_source_entries >"$private/sources.list.d/deb-src.sources"
    one_line_source_entries >"$private/sources.list"
    # apt downloads as the unprivileged user _apt, which must be able to read
    # and write here.
    chmod 0755 "$private"
    if id _apt >/dev/null 2>&1; then chown -R _apt "$private/lists" "$private/cache"; fi
    local apt=(apt-get -o Dir::Etc::sourcelist="$private/sources.list"
                       -o Dir::Etc::sourceparts="$private/sources.list.d"
                       -o Dir::State::Lists="$private/lists"
                       -o Dir::Cache="$private/cache")
    { "${apt[@]}" update -qq && "${apt[@]}" source -qq --download-only "$1" >/dev/null; } ||
        status=$?
    rm -rf "$private"
    return "$status"
}

fetch_boost_source() {
    local orig
    orig=$(compgen -G "$SRC_CACHE/boost1.74_*.orig.tar.*" | head -n1 || true)
    if [[ -n $orig ]]; then
        printf '%s\n' "$orig"
        return
    fi
    log "downloading the boost1.74 source package"
    mkdir -p "$SRC_CACHE"
    if id _apt >/dev/null 2>&1; then chown _apt "$SRC_CACHE"; fi
    (cd "$SRC_CACHE" && download_source_package boost1.74)
    chown root "$SRC_CACHE"
    compgen -G "$SRC_CACHE/boost1.74_*.orig.tar.*" | head -n1
}

compile_one() { # SRC OBJ; uses CXX and CXXFLAGS from the environment
    # shellcheck disable=SC2086
    if ! "$CXX" $CXXFLAGS -c "$1" -o "$2" 2>"$2.log"; then
        cat "$2.log" >&2
        echo "setup-windows: failed to compile $1" >&2
        return 1
    fi
}
export -f compile_one

build_boost() {
    local orig work top d s
    mkdir -p "$SFX_WIN_DEPS"
    orig=$(fetch_boost_source)
    work=$(mktemp -d "$SFX_WIN_DEPS/build.XXXXXX")
    # shellcheck disable=SC2064
    trap "rm -rf '$work'" EXIT

    log "unpacking $(basename "$orig")"
    tar -xf "$orig" -C "$work"
    top=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'boost*' | head -n1)

    # The tarball keeps headers per library (libs/*/include/boost): merge them.
    mkdir -p "$work/include/boost"
    for d in "$top"/libs/*/include/boost "$top"/libs/*/*/include/boost; do
        if [[ -d $d ]]; then cp -a "$d/." "$work/include/boost/"; fi
    done
    if [[ -d $top/boost ]]; then cp -a "$top/boost/." "$work/include/boost/"; fi

    log "compiling Boost.Serialization and Boost.Filesystem for $HOST ($JOBS jobs)"
    export CXX="$HOST-g++"
    export CXXFLAGS="-std=c++17 -O2 -DNDEBUG -I$work/include -DBOOST_ALL_NO_LIB
        -DBOOST_SERIALIZATION_NO_LIB -DBOOST_FILESYSTEM_NO_LIB
        -DBOOST_SERIALIZATION_STATIC_LINK=1 -DBOOST_FILESYSTEM_STATIC_LINK=1"
    mkdir -p "$work/obj/serialization" "$work/obj/filesystem"
    # shellcheck disable=SC2016 # $1 and $2 belong to the inner bash
    {
        for s in "${SER_SOURCES[@]}"; do
            printf '%s\n%s\n' "$top/libs/serialization/src/$s.cpp" "$work/obj/serialization/$s.o"
        done
        for s in "${FS_SOURCES[@]}"; do
            printf '%s\n%s\n' "$top/libs/filesystem/src/$s.cpp" "$work/obj/filesystem/$s.o"
        done
    } | xargs -d '\n' -n 2 -P "$JOBS" bash -c 'compile_one "$1" "$2"' _

    "$HOST-ar" rcs "$work/libboost_serialization.a" "$work"/obj/serialization/*.o
    "$HOST-ar" rcs "$work/libboost_filesystem.a" "$work"/obj/filesystem/*.o

    # Install last, so an interrupted run never looks cached.
    rm -rf "$BOOST_INC" "$BOOST_LIB"
    mkdir -p "$BOOST_LIB"
    mv "$work/include" "$BOOST_INC"
    mv "$work/libboost_serialization.a" "$work/libboost_filesystem.a" "$BOOST_LIB/"
    rm -rf "$work"
    trap - EXIT
}

if [[ -f $BOOST_LIB/libboost_serialization.a && -f $BOOST_LIB/libboost_filesystem.a
      && -f $BOOST_INC/boost/version.hpp ]]; then
    log "boost: cached in $SFX_WIN_DEPS"
else
    build_boost
    log "boost: built into $SFX_WIN_DEPS"
fi

# --- 3. Wine prefix ---------------------------------------------------------

RELAY_KEY='HKCU\Software\Wine\Debug'
RELAY_VALUE='user32.MessageBoxA;user32.MessageBoxW'

prefix_ready() {
    [[ -f $WINEPREFIX/system.reg && -f $WINEPREFIX/user.reg ]] &&
        grep -q '"RelayInclude"="user32.MessageBoxA;user32.MessageBoxW"' "$WINEPREFIX/user.reg"
}

if prefix_ready; then
    log "wine prefix: ready in $WINEPREFIX"
else
    log "creating the wine prefix $WINEPREFIX (headless)"
    (
        export WINEPREFIX WINEARCH=win32 WINEDEBUG=-all
        unset DISPLAY WAYLAND_DISPLAY
        # No Mono/Gecko install prompts: nothing here needs them.
        export WINEDLLOVERRIDES='mscoree,mshtml='
        mkdir -p "$WINEPREFIX"
        wineboot -i >/dev/null 2>&1
        wine reg add "$RELAY_KEY" /v RelayInclude /t REG_SZ /d "$RELAY_VALUE" /f >/dev/null 2>&1
        # Flush the registry to disk before anyone else uses the prefix.
        wineserver -w
    )
    prefix_ready || { log "wine prefix: set-up failed"; exit 1; }
fi

# Quoted: callers eval these lines.
printf 'export SFX_WIN_DEPS=%q\n' "$SFX_WIN_DEPS"
printf 'export WINEPREFIX=%q\n' "$WINEPREFIX"
