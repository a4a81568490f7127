#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, as root. Safe to run again: it only
# installs what is missing.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang-format locales jq cmark-gfm pkg-config
    clang-14 libclang-rt-14-dev valgrind
    googletest libgtest-dev
    g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
    libtomlplusplus-dev libcli11-dev libfast-float-dev libasio-dev nlohmann-json3-dev
    libmosquitto-dev mosquitto mosquitto-clients openssl libssl-dev libsystemd-dev
    protobuf-compiler libprotobuf-dev
    dpkg-dev file systemd chromium
    wine wine32:i386
)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
fi

missing=()
for package in "${packages[@]}"; do
    # dpkg-query fails for a package it has never seen: that one is missing too.
    if ! status=$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null) ||
        [ "$status" != installed ]; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# The independent Sparkplug B host of the bridge's end-to-end test: npm's mqtt and
# sparkplug-payload at the versions of tests/e2e/sparkplug_peer, into build/npm (nothing of the
# user's is touched). The test fails, saying why, when they are not there.
# The machine's Node.js and npm serve; Debian's are installed only where there are none.
if ! command -v node > /dev/null || ! command -v npm > /dev/null; then
    echo "setup: installing nodejs and npm"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq nodejs npm > /dev/null
fi
root=$(cd "$(dirname "$0")/.." && pwd)
peer=$root/tests/e2e/sparkplug_peer
npm_dir=$root/build/npm
if ! cmp -s "$peer/package-lock.json" "$npm_dir/package-lock.json" ||
    [ ! -d "$npm_dir/node_modules/sparkplug-payload" ]; then
    echo "setup: installing the npm packages of the Sparkplug B test host into build/npm"
    mkdir -p "$npm_dir"
    cp "$peer/package.json" "$peer/package-lock.json" "$npm_dir/"
    (cd "$npm_dir" && npm ci --no-audit --no-fund --loglevel=error)
fi
