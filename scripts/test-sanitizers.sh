#!/usr/bin/env bash
# Builds the launcher, the container tool and every POSIX test with
# AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/, then runs
# the whole suite. Any sanitizer report fails the test that caused it: reports
# are fatal (-fno-sanitize-recover=all), and the end-to-end tests compare the
# launcher's standard error, where a report would appear.
#
#   bash scripts/test-sanitizers.sh [extra ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=build-asan
mkdir -p "$build"
# The tests start the launcher and the tools with an environment of their own
# making, so ASAN_OPTIONS would not reach them: every program carries its
# options instead. A report aborts (status 134, never the launcher's 1), and
# a test that preloads a library of its own is let through.
cat > "$build/sanitizer_defaults.cpp" <<'CPP'
extern "C" const char* __asan_default_options() {
    return "detect_leaks=1:abort_on_error=1:strict_string_checks=1:"
           "detect_stack_use_after_return=1:verify_asan_link_order=0";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
CPP
c++ -c -O1 -o "$build/sanitizer_defaults.o" "$build/sanitizer_defaults.cpp"

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -g -O1"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DSFX_STATIC_RUNTIME=OFF \
    -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined $PWD/$build/sanitizer_defaults.o" >/dev/null
cmake --build "$build" -j"$(nproc)"

cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
