#!/usr/bin/env bash
# Installs the Debian packages the native build and its tests need; does
# nothing when they are all there.
set -euo pipefail

packages=(cmake make g++ help2man libboost-serialization1.74-dev libboost-filesystem1.74-dev
          libgtest-dev libssl-dev osslsigncode openssl nsis "$@")
missing=()
for package in "${packages[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if ((${#missing[@]})); then
    echo "installing: ${missing[*]}" >&2
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
