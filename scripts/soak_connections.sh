#!/usr/bin/env bash
# Connections that open and close for as long as a plant runs: the simulator and the tap (relaying
# to it) each get 50 connect-and-close loops a second, half of them with a command whose reply is
# still on its way when the client hangs up. Their resident memory is sampled every minute and
# must stay within 10 % of what it was after the first minute.
#   bash scripts/soak_connections.sh [--minutes N]    (default 30)
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=30
[ "${1:-}" = --minutes ] && minutes=$2
bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target zeloe_cli zeloe-sim zeloe >/dev/null
bin=$(pwd)/build/native/bin
net=127.44.0
work=$(mktemp -d "$(pwd)/build/soak.XXXXXX")
pids=()
# Clean-up on exit: a program that already ended makes kill and wait fail, which is fine here.
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

printf '[[station]]\naddress = "%s.1"\n[station.integers]\nSPEED = 1500\n' "$net" > "$work/plant.toml"
"$bin/zeloe-sim" "$work/plant.toml" > "$work/sim.log" 2>&1 &
sim=$!; pids+=("$sim")
"$bin/zeloe" tap --listen "$net.2" --to "$net.1" > "$work/tap.log" 2>&1 &
tap=$!; pids+=("$tap")
for _ in $(seq 100); do
    grep -q '^ready' "$work/sim.log" && grep -q listening "$work/tap.log" && break
    sleep 0.1
done
grep -q '^ready' "$work/sim.log" && grep -q listening "$work/tap.log" ||
    { echo "the simulator or the tap did not start"; exit 1; }

# 50 loops a second to one address: connect, every other time a command, close.
loops() {
    local address=$1 n=0
    while :; do
        exec {fd}<>"/dev/tcp/$address/2001" || { echo "cannot connect to $address"; exit 1; }
        [ $((n % 2)) = 0 ] && printf '^SPEED @@ .\r' >&"$fd"
        exec {fd}>&-
        n=$((n + 1))
        sleep 0.02
    done
}
loops "$net.1" & loop1=$!; pids+=("$loop1")
loops "$net.2" & loop2=$!; pids+=("$loop2")

rss() { awk '/VmRSS/ { print $2 }' "/proc/$1/status"; }
sleep 60
sim0=$(rss "$sim") tap0=$(rss "$tap")
echo "after 1 minute: simulator $sim0 kB, tap $tap0 kB"
status=0
for minute in $(seq 2 "$minutes"); do
    sleep 60
    s=$(rss "$sim") t=$(rss "$tap")
    [ -n "$s" ] && [ -n "$t" ] || { echo "FAIL: the simulator or the tap ended"; exit 1; }
    echo "after $minute minutes: simulator $s kB, tap $t kB"
done
# A program or a loop that ended on the way would leave nothing to measure: a failure.
for pid in "$sim" "$tap" "$loop1" "$loop2"; do
    kill -0 "$pid" 2>/dev/null || { echo "FAIL: a program or a connection loop ended during the run"; exit 1; }
done
s=$(rss "$sim") t=$(rss "$tap")
for pair in "simulator $sim0 $s" "tap $tap0 $t"; do
    read -r who start end <<< "$pair"
    if [ $((end * 10)) -gt $((start * 11)) ]; then
        echo "FAIL: the $who grew from $start kB to $end kB"; status=1
    else
        echo "the $who: $start kB after the first minute, $end kB at the end (within 10 %)"
    fi
done
exit "$status"
