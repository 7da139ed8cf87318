#!/bin/sh
# help2man's view of sfxpack: the text of `sfxpack --help`, then that of each
# command's --help under a heading of its own, with the usage lines in the
# "Usage:" / "or:" shape help2man turns into the SYNOPSIS.
#
#   help_for_man.sh SFXPACK (--help | --version)
set -eu
tool=$1
if [ "$2" = --version ]; then
    exec "$tool" --version
fi
"$tool" --help | sed -e '1s/^usage:/Usage:/' -e 's/^       sfxpack/  or:  sfxpack/'
for command in pack list verify extract; do
    printf '\nsfxpack %s:\n\n' "$command"
    # The command's own text, without its usage line and the shared exit status.
    "$tool" "$command" --help | sed -e '1,2d' -e '/^exit status:/,$d'
done
