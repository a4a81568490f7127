#!/usr/bin/env bash
# The scripts' Wine lives in the project's own prefix under build/: a run never uses or stops
# a Wine of the user's (~/.wine), and no script stops a server outside that prefix.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

prefix=$(HOME=/nonexistent WINEPREFIX=/somewhere/else bash -c ". '$root/scripts/wine-env.sh'; echo \$WINEPREFIX")
[ "$prefix" = "$root/build/wine-prefix" ] || fail "WINEPREFIX is $prefix, not the project's"
for runner in wine-run wine-run-test; do
    grep -q '^\. "$(dirname "$0")/wine-env.sh"' "$root/scripts/$runner" ||
        fail "$runner does not source wine-env.sh"
done
# Every wineserver call of the scripts runs with the project's prefix in force.
for script in "$root"/scripts/*.sh "$root"/scripts/wine-run*; do
    if grep -n 'wineserver' "$script" | grep -v '^[0-9]*:#' | grep -v 'wine-env.sh' >/dev/null &&
        ! grep -q 'wine-env.sh' "$script" && [ "$(basename "$script")" != wine-env.sh ]; then
        fail "$(basename "$script") calls wineserver without the project's prefix"
    fi
done
grep -q 'wineserver -p"$wine_idle_seconds"' "$root/scripts/wine-env.sh" || fail "the server has no idle time-out"

# The test runner repeats a run only when Wine itself died of a signal, never a program's own
# fault or failure. A stand-in "wine" dies of SIGSEGV on its first call, or exits with a code.
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
cat > "$fake/wine" <<'FAKEEOF'
#!/usr/bin/env bash
echo "call $*" >> "$FAKE_DIR/calls"
if [ "$1" = crash-once ] && [ ! -e "$FAKE_DIR/crashed" ]; then
    touch "$FAKE_DIR/crashed"
    kill -SEGV $$
fi
[ "$1" = always-crash ] && kill -SEGV $$
exit "${2:-0}"
FAKEEOF
chmod +x "$fake/wine"
runner() {
    (FAKE_DIR=$fake PATH="$fake:$PATH" ZELOE_WINE_CRASH_LOG=$fake/log \
        "$root/scripts/wine-run-test" "$@"; exit $?) 2>/dev/null
}
# program, the code the program exits with, the runner's exit status, how often Wine ran
for case in "crash-once 0 0 2" "windows-fault 5 5 1" "fails 1 1 1" "crash-once 3 3 1" \
    "always-crash 0 139 2"; do
    read -r program code want runs <<< "$case"
    rm -f "$fake/calls"
    runner "$program" "$code"
    status=$?
    made=$(wc -l < "$fake/calls")
    [ "$status" = "$want" ] && [ "$made" = "$runs" ] ||
        fail "wine-run-test $case: exit $status after $made runs"
done
grep -q 'died of signal 11 running: crash-once 0' "$fake/log" || fail "the repeated run is not logged"
[ "$(wc -l < "$fake/log")" = 2 ] || fail "the crash log has $(wc -l < "$fake/log") lines, not 2"

[ "$failures" = 0 ] && echo "wine environment: the project's own prefix only"
exit $((failures != 0))
