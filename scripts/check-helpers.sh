# Sourced by the release and consumer checks: one way to log, fail, run a
# step quietly and compare a result. The caller sets `me` and `work` first.
log() { printf '%s: %s\n' "$me" "$*" >&2; }
fail() { printf '%s: FAILED: %s\n' "$me" "$*" >&2; exit 1; }
quietly() { # COMMAND...: its output shown only when it fails
    "$@" >"$work/command.log" 2>&1 || { cat "$work/command.log" >&2; fail "$*"; }
}
expect_equal() { # WHAT EXPECTED ACTUAL
    [[ $2 == "$3" ]] || fail "$1: expected '$2', got '$3'"
}
