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
for file in zeloe.dll zeloe.dll.debug samples/zelOE01.int samples/gates.txt samples/plant.toml \
            INSTALL-WINDOWS.txt LICENSE.txt RELEASE-NOTES.txt THIRD-PARTY-NOTICES.txt SHA256SUMS.txt \
            docs/install-windows.html docs/messages.html docs/simulator.html tools/zeloe.exe \
            tools/zeloe-sim.exe tools/TOLMAR.DLL; do
    [ -f "$file" ] || fail "the package lacks $file"
done
sha256sum --quiet -c SHA256SUMS.txt || fail "SHA256SUMS.txt does not check"
[ "$(grep -c $'\r$' SHA256SUMS.txt)" = "$(wc -l < SHA256SUMS.txt)" ] || fail "SHA256SUMS.txt lines without CRLF"
listed=$(tr -d '\r' < SHA256SUMS.txt | awk '{ print $2 }' | sort)
present=$(find . -type f ! -name SHA256SUMS.txt ! -name zeloe.dll.debug | sed 's|^\./||' | sort)
[ "$listed" = "$present" ] || fail "SHA256SUMS.txt does not list every file: $(diff <(echo "$listed") <(echo "$present"))"
[ "$(stat -c %s zeloe.dll)" -le 49152 ] || fail "zeloe.dll is larger than 48 KB"
# The number of Windows functions the notes and the README give is the DLL's.
imported=$(i686-w64-mingw32-objdump -p zeloe.dll | awk '/DLL Name:/ { windows = ($3 != "TOLMAR.DLL") }
    windows && /^\t[0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { n++ } END { print n + 0 }')
for doc in RELEASE-NOTES.txt "$source_dir/README.md"; do
    tr -d '\r' < "$doc" | tr '\n' ' ' | grep -q "imports $imported functions of KERNEL32, msvcrt" ||
        fail "$doc does not say that zeloe.dll imports $imported functions of Windows"
done

# Texts for Notepad: CRLF line ends, and no UTF-8 without a byte-order mark.
for file in *.txt samples/*; do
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
# The manuals are for Windows: nothing of Linux or of the project's tests, links that arrive.
linux_text=$(grep -n -E 'SIGINT|SIGTERM|Debian|Linux|a test runs|scripts/|zeloe-sim examples|\.md[#"]|>zeloe (check|read|poll)' docs/*.html)
[ -z "$linux_text" ] || fail "the Windows manuals carry Linux or project text: $linux_text"
while IFS=: read -r page target; do
    file=${target%%#*} anchor=${target#*#}
    [ -n "$file" ] || file=${page#docs/}
    [ -f "docs/$file" ] || { fail "$page links to $file, which the package lacks"; continue; }
    [ "$anchor" = "$target" ] || grep -q "id=\"$anchor\"" "docs/$file" ||
        fail "$page links to $target: no such heading"
done < <(grep -o 'href="[^":]*"' docs/*.html | sed 's/href="//; s/"$//')

# Every command of the Windows documentation, from the package's folder, under Wine.
commands=$(awk '/^```bat/{f=1;next} /^```/{f=0} f' "$source_dir/docs/install-windows.md" |
           sed 's/^ *//; s|C:\\Host|samples|')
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

# The kit from a folder whose name holds letters outside ASCII, as under C:\Users\Jürgen: the
# programs, the driver, a plant, a gate list, a CSV, a capture and a learnt plant all in or
# under it, and a controller text outside ASCII. (Wine takes Linux file names in the locale's
# encoding: a UTF-8 one here.)
export LC_ALL=C.UTF-8
plant_dir="$work/Anlage Jürgen"
cp -r "$package" "$plant_dir"
cd "$plant_dir" || exit 1
kit() { out=$(wine_run "$@" < /dev/null 2>&1 | tr -d '\r'); code=$?; }
expect_kit() {  # CODE TEXT...
    local want=$1
    shift
    [ "$code" = "$want" ] || fail "exit code $code, expected $want: $out"
    for text in "$@"; do grep -qF -- "$text" <<< "$out" || fail "output lacks \"$text\": $out"; done
}
printf '[[station]]\naddress = "127.0.0.11"\n[station.integers]\nSPEED = 1200\n[station.strings]\nMSG = "Grüße 25°C"\n' \
    > "samples/Anlage Jürgen.toml"
printf '001EMSG   # Störmeldung\n001CSPEED\n' > "samples/Meldungen für Jürgen.txt"
"$source_dir/scripts/wine-run" tools/zeloe-sim.exe "samples\Anlage Jürgen.toml" < /dev/null > "$work/jsim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 400); do grep -q '^ready' "$work/jsim.log" && break; sleep 0.05; done
grep -q '^ready' "$work/jsim.log" || fail "the simulator did not start from $plant_dir: $(cat "$work/jsim.log")"
kit tools/zeloe.exe -C samples read 001EMSG; expect_kit 0 "001EMSG = Grüße 25°C"
kit tools/zeloe.exe -C samples write 001EMSG "Prüfung ÄÖÜ" --verify; expect_kit 0
kit tools/zeloe.exe -C samples poll "Meldungen für Jürgen.txt" --cycles 1 --csv "Messwerte für Jürgen.csv"
expect_kit 0 "Prüfung ÄÖÜ"
[ -f "Messwerte für Jürgen.csv" ] || fail "no Messwerte für Jürgen.csv: $(ls)"
grep -q '001EMSG,0,Prüfung ÄÖÜ' "Messwerte für Jürgen.csv" || fail "the CSV lacks the text in UTF-8"
[ "$(head -c 3 "Messwerte für Jürgen.csv" | od -An -tx1 | tr -d ' ')" = efbbbf ] || fail "the CSV has no UTF-8 mark"
# A capture through the tap, a plant learnt from it (CRLF, UTF-8) that the simulator loads.
mkdir "Prüfstand" && printf '001:127.0.0.21\r\n' > "Prüfstand/zelOE01.int"
"$source_dir/scripts/wine-run" tools/zeloe.exe tap --listen 127.0.0.21 --to 127.0.0.11 \
    --log "Mitschnitt für Jürgen.jsonl" --seconds 60 < /dev/null > "$work/jtap.log" 2>&1 &
tap_pid=$!
for _ in $(seq 400); do grep -q 'listening' "$work/jtap.log" && break; sleep 0.05; done
kit tools/zeloe.exe -C "Prüfstand" read 001EMSG; expect_kit 0 "001EMSG = Prüfung ÄÖÜ"
kill -INT "$tap_pid"; wait "$tap_pid" || fail "the tap exited $?: $(cat "$work/jtap.log")"
kill -INT "$sim_pid"; wait "$sim_pid"; sim_pid=
kit tools/zeloe-sim.exe --learn "Mitschnitt für Jürgen.jsonl" -o "gelernt für Jürgen.toml"; expect_kit 0
grep -q "MSG = .Prüfung ÄÖÜ." "gelernt für Jürgen.toml" || fail "the learnt plant lacks the text: $(cat "gelernt für Jürgen.toml")"
grep -q $'[^\r]$' "gelernt für Jürgen.toml" && fail "the learnt plant has line ends without CR"
grep -q $'[^\r]$' "Mitschnitt für Jürgen.jsonl" && fail "the capture has line ends without CR"
"$source_dir/scripts/wine-run" tools/zeloe-sim.exe "gelernt für Jürgen.toml" < /dev/null > "$work/jsim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 400); do grep -q '^ready' "$work/jsim.log" && break; kill -0 "$sim_pid" 2>/dev/null || break; sleep 0.05; done
grep -q '^ready' "$work/jsim.log" || fail "the learnt plant does not load: $(cat "$work/jsim.log")"
kill -INT "$sim_pid"; wait "$sim_pid"; sim_pid=
# First contact: the tools copied elsewhere name every place they looked for the driver and
# --lib; without TOLMAR.DLL they say so; a negative instance is refused.
cp -r tools "$work/Werkzeuge Jürgen"
kit "$work/Werkzeuge Jürgen/zeloe.exe" info
expect_kit 3 "no driver library found (looked in" "Werkzeuge Jürgen\zeloe.dll" "--lib PATH"
rm "$work/Werkzeuge Jürgen/TOLMAR.DLL"
kit "$work/Werkzeuge Jürgen/zeloe.exe" --lib zeloe.dll info; expect_kit 3 "TOLMAR.DLL, the message module"
kit tools/zeloe.exe -i -1 -C samples check; expect_kit 3
cd "$work" || exit 1

[ "$failures" = 0 ] || exit 1
echo "the package passed"
