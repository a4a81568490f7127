#!/usr/bin/env bash
# The release as a plant engineer meets it: cpack makes the two zips, which are unpacked into a
# folder of their own; the layout, the checksums and the text files for Windows are checked, and
# every command the Windows documentation shows runs from the unpacked package under Wine,
# against the simulator of the package playing the example plant.
#   windows_package.sh SOURCE_DIR WIN32_BUILD_DIR
set -uo pipefail
source_dir=$1 build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zeloe-package.XXXXXX")
failures=0
sim_pid=
cleanup() {
    if [ -n "$sim_pid" ]; then kill -INT "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
wine_run() { "$source_dir/scripts/wine-run" "$@"; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
    { cat "$work/cpack.log"; echo "FAIL: cpack"; exit 1; }
zip=$(cd "$work/out" && ls zeloe-*-win32.zip)
name=${zip%.zip}
[[ "$zip" =~ ^zeloe-5\.30\.0\.[0-9]+-win32\.zip$ ]] || fail "zip name $zip without version and build number"
[ -f "$work/out/$name-symbols.zip" ] || fail "no $name-symbols.zip"
mkdir "$work/unzipped"
(cd "$work/unzipped" && unzip -q "$work/out/$zip" && unzip -q "$work/out/$name-symbols.zip")
[ "$(ls "$work/unzipped")" = "$name" ] || fail "not one top folder $name: $(ls "$work/unzipped")"
package=$work/unzipped/$name
cd "$package" || exit 1

# Layout and checksums: every file listed and right.
for file in zeloe.dll zeloe.dll.debug zelOE01.int gates.txt INSTALL-WINDOWS.txt LICENSE.txt \
            RELEASE-NOTES.txt THIRD-PARTY-NOTICES.txt SHA256SUMS.txt docs/install-windows.html \
            docs/messages.html docs/simulator.html tools/zeloe.exe tools/zeloe-sim.exe \
            tools/TOLMAR.DLL tools/plant.toml; do
    [ -f "$file" ] || fail "the package lacks $file"
done
sha256sum --quiet -c SHA256SUMS.txt || fail "SHA256SUMS.txt does not check"
[ "$(grep -c $'\r$' SHA256SUMS.txt)" = "$(wc -l < SHA256SUMS.txt)" ] || fail "SHA256SUMS.txt lines without CRLF"
listed=$(tr -d '\r' < SHA256SUMS.txt | awk '{ print $2 }' | sort)
present=$(find . -type f ! -name SHA256SUMS.txt ! -name zeloe.dll.debug | sed 's|^\./||' | sort)
[ "$listed" = "$present" ] || fail "SHA256SUMS.txt does not list every file: $(diff <(echo "$listed") <(echo "$present"))"
[ "$(stat -c %s zeloe.dll)" -le 49152 ] || fail "zeloe.dll is larger than 48 KB"

# Texts for Notepad: CRLF line ends, and no UTF-8 without a byte-order mark.
for file in *.txt zelOE01.int gates.txt tools/plant.toml; do
    if grep -q $'[^\r]$' "$file" || [ "$(tail -c 1 "$file" | od -An -c | tr -d ' ')" != '\n' ]; then
        fail "$file has line ends without CR"
    fi
    if LC_ALL=C grep -q $'[\x80-\xff]' "$file" && [ "$(head -c 3 "$file" | od -An -tx1 | tr -d ' ')" != efbbbf ]; then
        fail "$file is UTF-8 without a byte-order mark"
    fi
done
grep -q '<table>' docs/messages.html || fail "messages.html has no tables"
! grep -q 'example:' docs/*.html || fail "Markdown comments show in the HTML"
grep -q 'href="station-file.html"' docs/install-windows.html || fail "links between the pages not to .html"

# Every command of the Windows documentation, from the package's folder, under Wine.
commands=$(awk '/^```bat/{f=1;next} /^```/{f=0} f' "$source_dir/docs/install-windows.md" |
           sed 's/^ *//; s|C:\\Host|.|')
while IFS= read -r line; do
    grep -qxF -- "$line" <<< "$commands" || fail "INSTALL-WINDOWS.txt shows \"$line\", which install-windows.md does not"
done < <(tr -d '\r' < INSTALL-WINDOWS.txt | grep -E '^    (start )?tools\\' | sed 's/^ *//')
[ "$(wc -l <<< "$commands")" -ge 8 ] || fail "too few commands in install-windows.md"
while IFS= read -r line; do
    [ -n "$line" ] || continue
    # The tap of the documentation listens for some seconds; one is enough to see it work.
    read -r -a words <<< "$(sed -E 's/--seconds [0-9]+/--seconds 1/' <<< "$line")"
    background=0
    if [ "${words[0]}" = start ]; then background=1; words=("${words[@]:1}"); fi
    program=${words[0]//\\//}
    echo "> $line"
    if [ "$background" = 1 ] && [[ "$program" != tools/* ]]; then
        # A document opened with its program (start report.html): it must be there.
        [ -s "$program" ] || fail "$line: no $program"
        continue
    fi
    if [ "$background" = 1 ]; then
        # Run directly, not through the function, so that $! is the program itself.
        "$source_dir/scripts/wine-run" "$program" "${words[@]:1}" < /dev/null > "$work/background.log" 2>&1 &
        sim_pid=$!
        for _ in $(seq 400); do grep -q '^ready' "$work/background.log" && break; sleep 0.05; done
        grep -q '^ready' "$work/background.log" || { cat "$work/background.log"; fail "$line did not start"; }
        continue
    fi
    out=$(wine_run "$program" "${words[@]:1}" < /dev/null 2>&1 | tr -d '\r'); code=$?
    printf '%s\n' "$out" | sed 's/^/    /'
    expected=0
    case "$line" in *"poll gates.txt"*) expected=2 ;; esac  # station 3 of the example is off
    [ "$code" = "$expected" ] || fail "\"$line\" exited $code, expected $expected"
done <<< "$commands"
kill -INT "$sim_pid"; wait "$sim_pid"; status=$?; sim_pid=
[ "$status" = 0 ] || fail "the simulator exited $status"

[ "$failures" = 0 ] || exit 1
echo "the package passed"
