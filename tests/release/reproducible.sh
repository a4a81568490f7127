#!/usr/bin/env bash
# Two clean builds of one commit in two folders give byte-identical zeloe.dll and
# zeloe.dll.debug: the source tree is copied elsewhere, the driver alone is built there for
# Win32 with the first build's build number, and the bytes are compared.
#   reproducible.sh SOURCE_DIR FIRST_BUILD_BIN
set -euo pipefail
source_dir=$1 first=$2
[ -f "$first/zeloe.dll" ] || { echo "SKIPPED: $first/zeloe.dll not built"; exit 77; }
number=$(awk '$2 == "ZELOE_VERSION_BUILD" { print $3 }' \
    "$first/../driver/generated/entry/version.h")
work=$(mktemp -d "${TMPDIR:-/tmp}/zeloe-repro.XXXXXX")
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

# The tree as it is: the files git knows and the new ones it does not ignore.
mkdir "$work/src"
(cd "$source_dir" && git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
    tar -c --null -T - -f -) | tar -x -C "$work/src"

cd "$work/src"
cmake --preset win32 -DZELOE_TOOLS=OFF -DBUILD_TESTING=OFF -DZELOE_BUILD_NUMBER="$number" \
    >"$work/configure.log" || { cat "$work/configure.log"; exit 1; }
cmake --build build/win32 --target zeloe >"$work/build.log" || { cat "$work/build.log"; exit 1; }

status=0
for file in zeloe.dll zeloe.dll.debug; do
    if cmp -s "$first/$file" "build/win32/bin/$file"; then
        echo "$file: identical, sha256 $(sha256sum < "$first/$file" | cut -d' ' -f1)"
    else
        echo "$file: DIFFERS between $first and $work/src/build/win32/bin"
        status=1
    fi
done
exit $status
