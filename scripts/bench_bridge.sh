#!/usr/bin/env bash
# What `zeloe bridge` costs beside `zeloe poll`, in the same run, on loopback: 200 gates on five
# simulated stations, a mosquitto broker started here on its own port.
#  - the median cycle of the bridge against that of poll (target: at most 5 % more);
#  - the time from a read to the message at a subscriber (target: median under 5 ms);
#  - the same two as a Sparkplug B edge node (--sparkplug --format sparkplug), its DDATA decoded
#    by a host of npm's sparkplug-payload (build/npm, installed by scripts/setup.sh);
#  - the cycle of the four live stations with a fifth one hung (stopped with SIGSTOP) and with
#    it dead (refusing connections), against a plant without the fifth (target: within 10 %).
#   bash scripts/bench_bridge.sh [--cycles N]
set -euo pipefail
cd "$(dirname "$0")/.."
cycles=300
[ "${1:-}" = --cycles ] && cycles=$2
bash scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target zeloe_cli zeloe-sim zeloe >/dev/null
bin=$(pwd)/build/native/bin
net=127.43.0
work=$(mktemp -d "$(pwd)/build/bench-bridge.XXXXXX")
pids=()
# Clean-up on exit: programs that already ended make kill and wait fail, which is fine here.
cleanup() {
    local pid
    # A simulator stopped with SIGSTOP must be continued to see its SIGTERM.
    for pid in "${pids[@]}"; do kill -CONT "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# Five stations of 40 integer variables each; station 5 in a simulator of its own.
plant() {
    local station
    for station in "$@"; do
        printf '[[station]]\naddress = "%s.%d"\n[station.integers]\n' "$net" "$station"
        for gate in $(seq 40); do printf 'V%02d = %d\n' "$gate" $((station * 100 + gate)); done
    done
}
plant 1 2 3 4 > "$work/four.toml"
plant 5 > "$work/fifth.toml"
for station in 1 2 3 4 5; do printf '%03d:%s.%d\n' "$station" "$net" "$station"; done > "$work/zelOE01.int"
list() {
    local station
    for station in "$@"; do
        for gate in $(seq 40); do printf '%03dCV%02d\n' "$station" "$gate"; done
    done
}
list 1 2 3 4 5 > "$work/all.txt"
list 1 2 3 4 > "$work/four.txt"

start() {  # start LOG READY_PATTERN COMMAND...
    local log=$1 ready=$2
    shift 2
    "$@" > "$log" 2>&1 &
    pids+=("$!")
    for _ in $(seq 200); do grep -q "$ready" "$log" 2>/dev/null && return 0; sleep 0.05; done
    cat "$log"
    echo "did not start: $*"
    exit 1
}
# Pinned, where there are two cores: the simulators and the broker on one, the host on the
# other, so that the scheduler's placement does not decide the figures.
pin_peers=() pin_host=()
if [ "$(nproc)" -ge 2 ] && command -v taskset > /dev/null; then
    pin_peers=(taskset -c 0) pin_host=(taskset -c 1)
fi
start "$work/sim4.log" '^ready' "${pin_peers[@]}" "$bin/zeloe-sim" "$work/four.toml"
port=21990
printf 'listener %d %s.100\nallow_anonymous true\nuser %s\n' "$port" "$net" "$(id -un)" > "$work/mosquitto.conf"
start "$work/broker.log" 'running' "${pin_peers[@]}" mosquitto -v -c "$work/mosquitto.conf"

# The median of the "cycle N took X ms" lines after the first SKIP cycles.
median_cycle() {
    grep -oE '^cycle [0-9]+ took [0-9.]+ ms' "$1" | awk -v skip="$2" '$2 > skip { print $4 }' |
        sort -n | awk '{ v[NR] = $1 } END { if (NR == 0) { print "nan" } else { print v[int((NR + 1) / 2)] } }'
}

zeloe() { "${pin_host[@]}" "$bin/zeloe" -q -C "$work" --timeout-ms 1000 "$@"; }

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "200 gates on 5 stations of the simulator, $cycles cycles each, no pause between cycles"
echo

# 1. The bridge against poll, all five stations live.
start "$work/sim5.log" '^ready' "${pin_peers[@]}" "$bin/zeloe-sim" "$work/fifth.toml"
sim5=${pids[-1]}
# Alternating rounds, so that a drift of the machine falls on both alike. Besides the wall time
# of a cycle, the host's own CPU time (user and system, from bash's time) per cycle.
TIMEFORMAT='%U %S'
cpu_poll=0 cpu_bridge=0
for round in 1 2 3 4 5 6; do
    { time zeloe poll all.txt --cycles "$cycles" --interval 0 --stats > "$work/poll$round.log"; } \
        2> "$work/poll$round.cpu"
    { time zeloe bridge all.txt --mqtt "$net.100:$port" --cycles "$cycles" --interval 0 --stats \
        > "$work/bridge$round.log" 2>&1; } 2> "$work/bridge$round.cpu"
    { time zeloe bridge all.txt --mqtt "$net.100:$port" --cycles "$cycles" --interval 0 --stats \
        --sparkplug Bench/zeloe --format sparkplug > "$work/spb$round.log" 2>&1; } \
        2> "$work/spb$round.cpu"
done
cpu_per_cycle() { cat "$@" | awk -v n="$cycles" '{ s += $1 + $2 } END { printf "%.2f", s * 1000 / (n * NR) }'; }
poll_ms=$(cat "$work"/poll?.log | median_cycle /dev/stdin 1)
bridge_ms=$(cat "$work"/bridge?.log | median_cycle /dev/stdin 1)
poll_cpu=$(cpu_per_cycle "$work"/poll?.cpu)
bridge_cpu=$(cpu_per_cycle "$work"/bridge?.cpu)
percent() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%+.1f %%", (a / b - 1) * 100 }'; }
echo "median cycle, zeloe poll:             $poll_ms ms (host CPU $poll_cpu ms a cycle)"
echo "median cycle, zeloe bridge:           $bridge_ms ms ($(percent "$bridge_ms" "$poll_ms"); host CPU $bridge_cpu ms a cycle, $(percent "$bridge_cpu" "$poll_cpu"))"
spb_ms=$(cat "$work"/spb?.log | median_cycle /dev/stdin 1)
spb_cpu=$(cpu_per_cycle "$work"/spb?.cpu)
echo "median cycle, bridge as Sparkplug:    $spb_ms ms ($(percent "$spb_ms" "$bridge_ms") beside the JSON bridge; host CPU $spb_cpu ms a cycle)"

# 2. From a read to a subscriber: every read published (--refresh 0); the payload's time is
#    taken when the read ends, the subscriber notes when the message arrives.
mosquitto_sub -h "$net.100" -p "$port" -t 'zeloe/+' -F '%U %p' > "$work/latency.txt" 2>/dev/null &
pids+=("$!")
sleep 0.3
zeloe bridge all.txt --mqtt "$net.100:$port" --cycles 50 --interval 20 --refresh 0 > /dev/null 2>&1
sleep 0.5
latency=$(grep '"result":0' "$work/latency.txt" |
    sed -E 's/^([0-9.]+) .*"time":"([^"]+)".*/\1 \2/' |
    while read -r received time; do
        sent=$(date -d "$time" +%s.%N)
        echo "$received $sent"
    done | awk '{ printf "%.3f\n", ($1 - $2) * 1000 }' | sort -n |
    awk '{ v[NR] = $1 } END { printf "%s ms median, %s ms at 95 %% (%d messages)", v[int((NR + 1) / 2)], v[int(NR * 0.95)], NR }')
echo "read to subscriber:                   $latency"
# The same through Sparkplug: the DDATA's metric time is the read's end, the host notes when
# the message arrived.
NODE_PATH=build/npm/node_modules "${pin_peers[@]}" node tests/e2e/sparkplug_host.js \
    "mqtt://$net.100:$port" Bench zeloe "$work/spb-host.log" < /dev/null > "$work/spb-host.out" 2>&1 &
pids+=("$!")
for _ in $(seq 200); do grep -q '"ready":true' "$work/spb-host.log" 2>/dev/null && break; sleep 0.05; done
grep -q '"ready":true' "$work/spb-host.log" ||
    { cat "$work/spb-host.out"; echo "bench_bridge: the Sparkplug host did not start (bash scripts/setup.sh)" >&2; exit 1; }
zeloe bridge all.txt --mqtt "$net.100:$port" --cycles 50 --interval 20 --refresh 0 \
    --sparkplug Bench/zeloe --format sparkplug > /dev/null 2>&1
sleep 0.5
spb_latency=$(jq -r 'select(.type == "DDATA") | .received - .metrics[0].timestamp' "$work/spb-host.log" |
    sort -n | awk '{ v[NR] = $1 } END { printf "%.3f ms median, %.3f ms at 95 %% (%d messages)", v[int((NR + 1) / 2)], v[int(NR * 0.95)], NR }')
echo "read to Sparkplug host (DDATA):       $spb_latency"
errors=$(awk '/"error"/ { n++ } END { print n + 0 }' "$work/spb-host.log")
[ "$errors" = 0 ] || { grep '"error"' "$work/spb-host.log" | head -5; echo "bench_bridge: the Sparkplug host found $errors faults" >&2; exit 1; }

# 3. One station hung, then one dead. Hung: its simulator stopped with SIGSTOP, so that the
#    connection is accepted and nothing answers (a hung controller, a half-open link); each cycle
#    reads one gate of it, until it is demoted after three cycles. Dead: its simulator ended, so
#    that connections are refused. The cycles after the first five are measured against a plant
#    without the fifth station.
kill -STOP "$sim5"
for round in 1 2 3 4 5 6; do
    zeloe bridge all.txt --mqtt "$net.100:$port" --cycles "$cycles" --interval 0 --stats \
        --demote 3600 > "$work/hung$round.log" 2>&1
    zeloe bridge four.txt --mqtt "$net.100:$port" --cycles "$cycles" --interval 0 --stats \
        > "$work/four$round.log" 2>&1
done
kill -CONT "$sim5"
kill -TERM "$sim5"
if ! wait "$sim5"; then
    echo "bench_bridge: the fifth station's simulator did not stop cleanly (see $work/sim5.log)" >&2
    KEEP_WORK=1
    exit 1
fi
for round in 1 2 3 4 5 6; do
    zeloe bridge all.txt --mqtt "$net.100:$port" --cycles "$cycles" --interval 0 --stats \
        --demote 3600 > "$work/dead$round.log" 2>&1
    zeloe bridge four.txt --mqtt "$net.100:$port" --cycles "$cycles" --interval 0 --stats \
        >> "$work/four$round.log" 2>&1
done
hung_ms=$(cat "$work"/hung?.log | median_cycle /dev/stdin 5)
dead_ms=$(cat "$work"/dead?.log | median_cycle /dev/stdin 5)
four_ms=$(cat "$work"/four?.log | median_cycle /dev/stdin 5)
echo "median cycle, 4 stations:             $four_ms ms"
echo "median cycle, 4 live + 1 hung:        $hung_ms ms ($(percent "$hung_ms" "$four_ms"))"
echo "median cycle, 4 live + 1 dead:        $dead_ms ms ($(percent "$dead_ms" "$four_ms"))"
grep -q 'demoted' "$work/hung1.log" || { echo "the hung station was not demoted"; exit 1; }
grep -q 'demoted' "$work/dead1.log" || { echo "the dead station was not demoted"; exit 1; }
