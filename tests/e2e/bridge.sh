#!/usr/bin/env bash
# End-to-end scenarios of `zeloe bridge`: the simulator, the real driver library, and a real
# mosquitto broker that the scenario starts itself on its own loopback address, with its own
# configuration in a temporary folder. mosquitto_sub and mosquitto_pub are the independent
# client; jq reads the payloads.
#   bridge.sh BIN_DIR SCENARIO NET
# NET is the 127.a.b prefix that only this scenario uses.
set -uo pipefail

bin=$(cd "$1" && pwd) scenario=$2 net=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
failures=0
pids=()

cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
    [ -n "${KEEP_WORK:-}" ] && cp -r "$work" /tmp/bridge-work
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

BROKER=$net.100
A=$net.1 B=$net.2
TIME_RE='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[.][0-9]{3}Z$'

# start_broker [CONFIG_LINES]: mosquitto on $BROKER at the first free port from 21883; the port
# in $port. Extra lines go into the listener's configuration.
broker_pid=
start_broker() {
    local extra=${1:-} try
    [ -n "${port:-}" ] || port=21883
    for try in $(seq 20); do
        {
            echo "listener $port $BROKER"
            echo "user $(id -un)"  # root would hand the files to the user mosquitto
            echo "persistence true"
            echo "persistence_location $work/"
            echo "log_dest file $work/broker.log"
            printf '%s\n' "$extra"
            grep -q '^allow_anonymous' <<< "$extra" || echo "allow_anonymous true"
        } > "$work/mosquitto.conf"
        mosquitto -c "$work/mosquitto.conf" > "$work/broker.out" 2>&1 &
        broker_pid=$!
        pids+=("$broker_pid")
        for _ in $(seq 100); do
            grep -q "Opening ipv4 listen socket on port $port" "$work/broker.log" 2>/dev/null &&
                sleep 0.05 && kill -0 "$broker_pid" 2>/dev/null && return 0
            kill -0 "$broker_pid" 2>/dev/null || break
            sleep 0.05
        done
        if grep -q "Address already in use" "$work/broker.log" "$work/broker.out" 2>/dev/null; then
            wait "$broker_pid" 2>/dev/null
            port=$((port + 1))
            : > "$work/broker.log"
            continue
        fi
        cat "$work/broker.log" "$work/broker.out"
        echo "the broker did not start"
        exit 1
    done
    echo "no free port for the broker"
    exit 1
}

stop_broker() {
    kill -TERM "$broker_pid" 2>/dev/null
    wait "$broker_pid" 2>/dev/null
}

# start_sim NAME PLANT_TEXT: a simulator of its own; its pid in $sim_pid.
start_sim() {
    printf '%s\n' "$2" > "$work/$1.toml"
    "$bin/zeloe-sim" "$work/$1.toml" --trace > "$work/$1.log" 2>&1 &
    sim_pid=$!
    pids+=("$sim_pid")
    for _ in $(seq 200); do
        grep -q '^ready' "$work/$1.log" 2>/dev/null && return 0
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.05
    done
    cat "$work/$1.log"
    echo "simulator did not start"
    exit 1
}

# subscribed FILE [PUB_ARGS...]: waits until a subscriber writing FILE (and subscribed to
# zeloe/probe) has its subscription: a probe published after it arrives. PUB_ARGS are the
# subscriber's login or TLS options.
subscribed() {
    local file=$1 token="probe-$RANDOM$RANDOM"
    shift
    for _ in $(seq 200); do
        mosquitto_pub -h "$BROKER" -p "$port" "$@" -t zeloe/probe -m "$token" 2>/dev/null
        grep -q "^zeloe/probe $token" "$file" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "the subscription of $(basename "$file") was not made"
}

# subscribe FILE [ARGS...]: every message of the bridge's topics, "topic payload" per line,
# from when the subscription is made on.
subscribe() {
    local file=$1
    shift
    mosquitto_sub -h "$BROKER" -p "$port" -t 'zeloe/#' -t zeloe/probe -F '%t %p' "$@" > "$file" 2>&1 &
    sub_pid=$!
    pids+=("$sub_pid")
    subscribed "$file"
}

# cycles LOG: the cycles a bridge started with --stats has finished.
cycles() { grep -c '^cycle [0-9]* took' "$1"; }

# wait_cycles LOG N: until the bridge has finished N more cycles (bounded).
wait_cycles() {
    local target=$(( $(cycles "$1") + $2 ))
    for _ in $(seq 600); do
        [ "$(cycles "$1")" -ge "$target" ] && return 0
        sleep 0.05
    done
    fail "the bridge did not finish $2 more cycles"
}

publish() { mosquitto_pub -h "$BROKER" -p "$port" "$@" || fail "mosquitto_pub $*"; }

# start_bridge LOG ARGS...: the bridge on the work folder's station file; its pid in $bridge_pid.
start_bridge() {
    local log=$1
    shift
    "$bin/zeloe" -C "$work" --timeout-ms 1000 bridge "$@" > "$log" 2>&1 &
    bridge_pid=$!
    pids+=("$bridge_pid")
}

# bridge ARGS...: the bridge in the foreground; output in $out, exit code in $code.
bridge() {
    out=$(timeout -s INT 30 "$bin/zeloe" -C "$work" --timeout-ms 1000 bridge "$@" 2>&1)
    code=$?
    echo "\$ zeloe bridge $*"
    printf '%s\n' "$out" | sed 's/^/    /'
}

# wait_for PATTERN FILE [TRIES]: until FILE has a line matching the extended regex (bounded).
wait_for() {
    local tries=${3:-200}
    for _ in $(seq "$tries"); do
        grep -qE -- "$1" "$2" 2>/dev/null && return 0
        sleep 0.05
    done
    fail "no line like \"$1\" in $(basename "$2")"
    sed 's/^/    /' "$2"
    return 1
}

# wait_after LINES PATTERN FILE: until FILE has a line matching the extended regex after its
# first LINES lines (bounded).
wait_after() {
    for _ in $(seq 300); do
        tail -n "+$(($1 + 1))" "$3" 2>/dev/null | grep -qE -- "$2" && return 0
        sleep 0.05
    done
    fail "no line like \"$2\" in $(basename "$3") after its line $1"
    return 1
}

# payload FILE TOPIC [N]: the Nth payload (default: the last) on TOPIC.
payload() {
    local lines
    lines=$(grep -aE "^$2 " "$1" | sed "s|^$2 ||")
    if [ -n "${3:-}" ]; then sed -n "${3}p" <<< "$lines"; else tail -n 1 <<< "$lines"; fi
}

# check JSON JQ_EXPRESSION WHAT: the expression is true of the payload.
check() {
    if ! jq -e "$2" <<< "$1" > /dev/null 2>&1; then
        fail "$3: $1 does not satisfy $2"
    fi
}

count() { grep -acE -- "^$2 " "$1"; }

# stop_bridge SIGNAL: the exit code in $stopped.
stop_bridge() {
    kill "-$1" "$bridge_pid" 2>/dev/null
    wait "$bridge_pid"
    stopped=$?
}

PLANT_A="[[station]]
address = \"$A\"
[station.integers]
SPEED = 1200
[station.floats]
SETPT = 21.5
[station.strings]
MSG = \"hello\"
[station.digital_points.DOOR]
on = true"
PLANT_B="[[station]]
address = \"$B\"
[station.integers]
SPEED = 7"
printf '001:%s\n002:%s\n' "$A" "$B" > "$work/zelOE01.int"
printf '001CSPEED rw\n001DSETPT 3 rw\n001EMSG rw\n001ADOOR rw\n' > "$work/gates.txt"

# block NAME: the text of docs/bridge.md's code block after its "<!-- example: NAME -->" mark.
docs="$here/../../docs/bridge.md"
block() { awk -v m="<!-- example: $1 -->" '$0==m{f=1;next} f&&/^```/&&!g{g=1;next} g&&/^```/{exit} g' "$docs"; }

# start_host GROUP EDGE [HOST_ID]: the independent Sparkplug B host (npm's mqtt and
# sparkplug-payload, installed into build/npm by scripts/setup.sh) logging to $work/spb.log;
# commands go to it with host_command JSON.
start_host() {
    local npm_dir
    npm_dir=$(cd "$here/../.." && pwd)/build/npm
    if [ ! -d "$npm_dir/node_modules/sparkplug-payload" ] || [ ! -d "$npm_dir/node_modules/mqtt" ] ||
        ! command -v node > /dev/null; then
        echo "FAIL: the Sparkplug B test host needs node and the npm packages mqtt and sparkplug-payload in $npm_dir (bash scripts/setup.sh installs them); this test did not run"
        exit 1
    fi
    mkfifo "$work/host.in"
    exec {host_in}<> "$work/host.in"
    NODE_PATH="$npm_dir/node_modules" node "$here/sparkplug_host.js" "mqtt://$BROKER:$port" "$1" "$2" \
        "$work/spb.log" "${3:-}" < "$work/host.in" > "$work/host.out" 2>&1 &
    pids+=("$!")
    wait_for '"ready":true' "$work/spb.log" 200 || { cat "$work/host.out"; exit 1; }
}
host_command() { printf '%s\n' "$1" >&"$host_in"; }
# spb TYPE [DEVICE] [N]: the Nth (default: last) decoded message of that type.
spb() {
    local lines
    lines=$(jq -c --arg t "$1" --arg d "${2:-}" 'select(.type == $t and (($d == "") or .device == $d))' "$work/spb.log")
    if [ -n "${3:-}" ]; then sed -n "${3}p" <<< "$lines"; else tail -n 1 <<< "$lines"; fi
}
spb_count() { jq -c --arg t "$1" 'select(.type == $t)' "$work/spb.log" | wc -l; }
no_host_errors() {
    local errors
    errors=$(grep '"error"' "$work/spb.log")
    [ -z "$errors" ] || fail "the Sparkplug host found: $errors"
}

case "$scenario" in
values)
    # Values and status arrive, retained, with the documented payloads; SIGTERM says offline.
    start_sim a "$PLANT_A"
    start_broker
    subscribe "$work/sub.txt"
    start_bridge "$work/bridge.log" gates.txt --mqtt "$BROKER:$port" --interval 100
    wait_for '^zeloe/001ADOOR ' "$work/sub.txt"
    [ "$(payload "$work/sub.txt" zeloe/status)" = online ] || fail "status not online"
    check "$(payload "$work/sub.txt" zeloe/001CSPEED)" \
        "(keys_unsorted == [\"value\",\"result\",\"quality\",\"time\",\"good_time\"]) and .value == 1200 and .result == 0 and .quality == \"good\" and (.time | test(\"$TIME_RE\")) and .good_time == .time" \
        "integer"
    check "$(payload "$work/sub.txt" zeloe/001DSETPT)" '.value == 21.5 and .result == 0' "float"
    check "$(payload "$work/sub.txt" zeloe/001EMSG)" '.value == "hello"' "text"
    check "$(payload "$work/sub.txt" zeloe/001ADOOR)" '.value == true' "on/off"
    check "$(payload "$work/sub.txt" zeloe/messages 1)" \
        "(keys_unsorted == [\"category\",\"text\",\"time\"]) and .category == 8 and .text == \"ZELOE: Socket connect\"" \
        "driver message"
    # The station's status and the bridge's health, retained.
    wait_for '^zeloe/station/001 connected' "$work/sub.txt"
    wait_for '^zeloe/bridge ' "$work/sub.txt"
    check "$(payload "$work/sub.txt" zeloe/bridge)" \
        '.gates == 4 and .stale == 0 and .bad == 0 and .writes_waiting == 0 and .dropped == 0 and (.cycle_ms | type) == "number"' \
        "health"
    # A new subscriber gets every value retained, the status, the station and the health.
    # (It ends with the seventh retained message, at the first live one, or after 8 s.)
    retained=$(timeout 10 mosquitto_sub -h "$BROKER" -p "$port" -t 'zeloe/+' -t 'zeloe/station/+' \
        -F '%t %r %p' --retained-only -C 7 -W 8 2>/dev/null)
    for topic in status 001CSPEED 001DSETPT 001EMSG 001ADOOR station/001 bridge; do
        grep -q "^zeloe/$topic 1 " <<< "$retained" || fail "zeloe/$topic is not retained"
    done
    stop_bridge TERM
    [ "$stopped" = 0 ] || fail "SIGTERM: exit $stopped, expected 0"
    wait_for '^zeloe/status offline' "$work/sub.txt"
    wait_for 'Disconnect PLC 01' "$work/sub.txt"
    ;;

change)
    # A gate is published once while it holds its value, again when it changes, and at least
    # every --refresh seconds.
    start_sim a "$PLANT_A"
    start_broker
    subscribe "$work/sub.txt"
    start_bridge "$work/bridge.log" gates.txt --mqtt "$BROKER:$port" --interval 50 --stats
    wait_for '^zeloe/001CSPEED ' "$work/sub.txt"
    wait_cycles "$work/bridge.log" 20
    [ "$(count "$work/sub.txt" zeloe/001CSPEED)" = 1 ] || fail "an unchanged gate published again"
    "$bin/zeloe" -q -C "$work" write 001CSPEED 1300 > /dev/null || fail "write through the simulator"
    wait_for '^zeloe/001CSPEED \{"value":1300,' "$work/sub.txt"
    [ "$(count "$work/sub.txt" zeloe/001CSPEED)" = 2 ] || fail "the change published more than once"
    stop_bridge INT
    [ "$stopped" = 0 ] || fail "SIGINT: exit $stopped, expected 0"

    # With --refresh 1, an unchanged gate comes again once a second, never sooner: the times
    # the bridge puts in three publications in a row are at least a second apart.
    subscribe "$work/sub2.txt"
    start_bridge "$work/bridge.log" gates.txt --mqtt "$BROKER:$port" --interval 100 --refresh 1
    for _ in $(seq 200); do
        [ "$(count "$work/sub2.txt" zeloe/001DSETPT)" -ge 4 ] && break
        sleep 0.05
    done
    stop_bridge INT
    times=()
    for n in 2 3 4; do
        times+=("$(date -d "$(payload "$work/sub2.txt" zeloe/001DSETPT $n | jq -r .time)" +%s%3N)")
    done
    for n in 0 1; do
        gap=$(( ${times[$((n + 1))]} - ${times[$n]} ))
        [ "$gap" -ge 1000 ] || fail "--refresh 1 published an unchanged gate again after $gap ms"
    done
    ;;

fault)
    # A gate whose reads get no reply: in its first cycle the station's other gates wait, after
    # it they are read first and keep their values; the silent gate has none (bad, no reply).
    # Its driver messages are published once, not again every cycle.
    start_sim a "$PLANT_A
[station.gate_faults.SPEED]
silent = true"
    start_broker
    subscribe "$work/sub.txt"
    start_bridge "$work/bridge.log" gates.txt --mqtt "$BROKER:$port" --interval 100 --cycles 2
    wait "$bridge_pid"
    code=$?
    [ "$code" = 0 ] || fail "bridge exit $code"
    check "$(payload "$work/sub.txt" zeloe/001CSPEED)" \
        '.value == null and .result == 2 and .quality == "bad" and .error == "no reply" and .good_time == null' \
        "silent gate"
    check "$(payload "$work/sub.txt" zeloe/001DSETPT 1)" \
        '.value == null and .result == 2 and .error == "no reply"' "other gate in the first cycle"
    check "$(payload "$work/sub.txt" zeloe/001DSETPT)" '.value == 21.5 and .result == 0 and .quality == "good"' "other gate"
    [ "$(grep -ac '^zeloe/messages .*Socket Select Failed' "$work/sub.txt")" = 1 ] ||
        fail "the driver's message of the silent gate is not published exactly once"
    ;;

messages)
    # A gate the controller does not know, read every cycle: its messages go out once. A gate
    # slower than the time-out: the warning is a message too.
    start_sim a "$PLANT_A
[station.gate_faults.SETPT]
delay_ms = 1300"
    start_broker
    subscribe "$work/sub.txt"
    printf '001CNOSUCH\n001DSETPT 3\n' > "$work/unknown.txt"
    start_bridge "$work/bridge.log" unknown.txt --mqtt "$BROKER:$port" --interval 20 --cycles 2 --stats
    wait "$bridge_pid"
    [ "$(grep -ac '^zeloe/messages .*NOSUCH definition unknown' "$work/sub.txt")" = 1 ] ||
        fail "the unknown gate's message is not published exactly once in 2 cycles"
    check "$(payload "$work/sub.txt" zeloe/001CNOSUCH)" \
        '.result == 1 and .quality == "bad" and (.error | test("NOSUCH definition unknown"))' "unknown gate"
    grep -aq '^zeloe/messages .*001DSETPT answered only after the time-out of 1000 ms' "$work/sub.txt" ||
        fail "no message of the late replies"
    check "$(payload "$work/sub.txt" zeloe/001DSETPT)" '.value == 21.5 and .quality == "good"' "slow gate"
    ;;

write)
    # Writes to rw gates reach the controller and come back as the gate's value, in order.
    start_sim a "$PLANT_A"
    start_broker
    subscribe "$work/sub.txt"
    start_bridge "$work/bridge.log" gates.txt --mqtt "$BROKER:$port" --interval 100 --allow-writes
    wait_for '^zeloe/001ADOOR ' "$work/sub.txt"
    publish -t zeloe/001CSPEED/set -m 1500
    publish -t zeloe/001DSETPT/set -m '{"x":1}'
    publish -t zeloe/001DSETPT/set -m ' 22.25 '
    publish -t zeloe/001EMSG/set -m '"caf\u00e9"'
    publish -t zeloe/001ADOOR/set -m off
    wait_for '^zeloe/001ADOOR/write ' "$work/sub.txt"
    check "$(payload "$work/sub.txt" zeloe/001CSPEED/write)" \
        "(keys_unsorted == [\"result\",\"value\",\"time\"]) and .result == 0 and .value == 1500" "integer write"
    check "$(payload "$work/sub.txt" zeloe/001DSETPT/write 1)" '.result == 1 and (.error | test("not a value for a float gate"))' "object refused"
    check "$(payload "$work/sub.txt" zeloe/001DSETPT/write 2)" '.result == 0 and .value == 22.25' "float write"
    check "$(payload "$work/sub.txt" zeloe/001EMSG/write)" '.result == 0 and .value == "café"' "text write"
    check "$(payload "$work/sub.txt" zeloe/001ADOOR/write)" '.result == 0 and .value == false' "on/off write"
    # The outcome has the value as sent to the controller; a caller of MQTT 5 gets it on its
    # response topic, with its correlation data.
    mosquitto_sub -h "$BROKER" -p "$port" -V 5 -t 'replies/#' -F '%t %D %p' > "$work/replies.txt" 2>&1 &
    pids+=("$!")
    for _ in $(seq 200); do
        mosquitto_pub -h "$BROKER" -p "$port" -V 5 -t replies/probe -m x
        grep -q '^replies/probe' "$work/replies.txt" && break
        sleep 0.05
    done
    mosquitto_pub -h "$BROKER" -p "$port" -V 5 -t zeloe/001DSETPT/set -m 123.45678 \
        -D publish response-topic replies/setpoint -D publish correlation-data req-17
    wait_for '^replies/setpoint ' "$work/replies.txt"
    grep -q '^replies/setpoint req-17 {"result":0,"value":123.4568,' "$work/replies.txt" ||
        fail "no response with the correlation data and the value as sent: $(grep '^replies/setpoint' "$work/replies.txt")"
    check "$(payload "$work/sub.txt" zeloe/001DSETPT/write)" '.result == 0 and .value == 123.4568' "value as sent"
    wait_for '^zeloe/001CSPEED \{"value":1500,' "$work/sub.txt"
    wait_for '^zeloe/001DSETPT \{"value":123.4568,' "$work/sub.txt"
    wait_for '^zeloe/001EMSG \{"value":"café",' "$work/sub.txt"
    wait_for '^zeloe/001ADOOR \{"value":false,' "$work/sub.txt"
    # The largest float, as the tools print it, is written like any other value.
    publish -t zeloe/001DSETPT/set -m 3.4028235e38
    wait_for '^zeloe/001DSETPT/write \{"result":0,"value":3.40282[0-9]*e\+?38' "$work/sub.txt"
    # The controller saw the text as Latin-1 bytes, and the writes in the order sent.
    grep -q 'caf\\xe9' "$work/a.log" || grep -q 'caf.*e9' "$work/a.log" || fail "the text did not reach the controller as Latin-1"
    order=$(grep -oE '1500 \^SPEED|\*MSG \$IN|22\.25' "$work/a.log" | tr '\n' ' ')
    [[ "$order" == "1500 ^SPEED "*"22.25 "*"*MSG \$IN "* ]] || fail "writes out of order: $order"
    stop_bridge INT
    ;;

refusals)
    # Every kind of refusal is published with result 1 and a reason, and nothing reaches the
    # controller; bad payloads leave the bridge running.
    start_sim a "$PLANT_A"
    start_broker
    printf '001CSPEED rw\n001DSETPT 3\n001EMSG rw\n' > "$work/rw.txt"
    subscribe "$work/sub.txt"
    start_bridge "$work/bridge.log" rw.txt --mqtt "$BROKER:$port" --interval 100
    wait_for '^zeloe/001EMSG ' "$work/sub.txt"
    publish -t zeloe/001CSPEED/set -m 5
    wait_for '^zeloe/001CSPEED/write .*writes are not allowed' "$work/sub.txt"
    stop_bridge INT
    kill "$sub_pid"
    # A request left retained would be carried out again at every start: it is refused.
    publish -t zeloe/001CSPEED/set -m 8 -r
    subscribe "$work/sub2.txt"
    start_bridge "$work/bridge.log" rw.txt --mqtt "$BROKER:$port" --interval 100 --allow-writes
    wait_for '^zeloe/001CSPEED/write .*retained' "$work/sub2.txt"
    publish -t zeloe/001CSPEED/set -n -r  # cleared again (an empty request: refused too)
    wait_for '^zeloe/001EMSG ' "$work/sub2.txt"
    big=$(head -c 1100 /dev/zero | tr '\0' 7)
    publish -t zeloe/001DSETPT/set -m 5
    publish -t zeloe/001CSPEED/set -m fast
    publish -t zeloe/001CSPEED/set -m 1.5
    publish -t zeloe/001CSPEED/set -m 99999999999
    publish -t zeloe/001CSPEED/set -m true
    publish -t zeloe/001CSPEED/set -m "$big"
    publish -t zeloe/001CSPEED/set -n
    printf '\xff\xfe\x00\x01' > "$work/binary"
    publish -t zeloe/001EMSG/set -f "$work/binary"
    publish -t zeloe/001EMSG/set -m "$(printf 'a\rb')"
    publish -t zeloe/001EMSG/set -m "$(head -c 81 /dev/zero | tr '\0' x)"
    publish -t zeloe/999CNOPE/set -m 1
    # A zero byte ends nothing: the payload is refused whole, never cut and carried out.
    printf '77\0DROP TABLE' > "$work/zero1"; publish -t zeloe/001CSPEED/set -f "$work/zero1"
    printf '"12"\0x' > "$work/zero2"; publish -t zeloe/001CSPEED/set -f "$work/zero2"
    printf '"ab"\0cd' > "$work/zero3"; publish -t zeloe/001EMSG/set -f "$work/zero3"
    # MQTT 5 shows the retain flag as published: a retained request sent while the bridge runs
    # is refused too.
    publish -t zeloe/001CSPEED/set -m 4321 -r
    publish -t zeloe/001CSPEED/set -n -r
    publish -t zeloe/001CSPEED/set -m 1234  # still running: a good write goes through
    wait_for '^zeloe/001CSPEED/write \{"result":0,"value":1234' "$work/sub2.txt"
    [ "$(grep -ac '^zeloe/001CSPEED/write .*retained write request' "$work/sub2.txt")" -ge 2 ] ||
        fail "a retained request sent to a running bridge was not refused"
    ! grep -aq '4321 \^SPEED' "$work/a.log" || fail "a retained request reached the controller"
    expect_refusal() {
        grep -aE "^zeloe/$1/write " "$work/sub2.txt" | grep -qF -- "$2" || fail "no refusal of $1 saying \"$2\""
    }
    expect_refusal 001DSETPT "the gate is not marked rw in the gate list"
    expect_refusal 001CSPEED "not a 32-bit integer: fast"
    expect_refusal 001CSPEED "not a value for an integer gate: 1.5"
    expect_refusal 001CSPEED "outside the 32-bit range: 99999999999"
    expect_refusal 001CSPEED "not a value for an integer gate: true"
    expect_refusal 001CSPEED "a payload of 1100 bytes; at most 1024 are taken"
    expect_refusal 001CSPEED "an empty payload holds no value"
    expect_refusal 001EMSG "a text with characters beyond Latin-1 (or no UTF-8)"
    expect_refusal 001EMSG "a text with a carriage return or line feed"
    expect_refusal 001EMSG "a text of 81 characters; the gate takes at most 80"
    expect_refusal 999CNOPE "not a gate of the bridge's gate list"
    [ "$(grep -ac '^zeloe/001CSPEED/write .*a payload with a zero byte' "$work/sub2.txt")" = 2 ] ||
        fail "a payload with a zero byte was not refused twice"
    expect_refusal 001EMSG "a text with a zero byte"
    ! grep -aqE '(^|[^0-9])(77|12) \^SPEED' "$work/a.log" || fail "a cut payload reached the controller"
    expect_refusal 001CSPEED "a retained write request is not carried out"
    n=$(grep -acE '^zeloe/[^ ]+/write \{"result":1' "$work/sub2.txt")
    [ "$n" = 18 ] || fail "$n refusals, expected 18"
    writes=$(grep -acE '@!|\$IN' "$work/a.log")
    [ "$writes" = 1 ] || fail "$writes write commands reached the controller, expected only the good one"
    kill -0 "$bridge_pid" 2>/dev/null || fail "the bridge died of bad payloads"
    stop_bridge INT
    [ "$stopped" = 0 ] || fail "exit $stopped after bad payloads"
    ;;

broker-restart | overflow)
    # The broker goes away and comes back: the bridge polls on, keeps the changes and sends
    # them after "online", in the order they were read. With a small buffer the oldest go, and a
    # message says how many.
    start_sim a "$PLANT_A"
    start_broker
    buffer=100000
    [ "$scenario" = overflow ] && buffer=2
    # A persistent session: the broker keeps the subscription and queues for it across its
    # restart, so that nothing the bridge sends after the restart is missed.
    mosquitto_sub -h "$BROKER" -p "$port" -t 'zeloe/#' -F '%t %p' -c -i watcher -q 1 > "$work/sub1.txt" 2>&1 &
    sub_pid=$!
    pids+=("$sub_pid")
    subscribed "$work/sub1.txt"
    start_bridge "$work/bridge.log" gates.txt --mqtt "$BROKER:$port" --interval 50 --buffer $buffer \
        --stats
    wait_for '^zeloe/001ADOOR ' "$work/sub1.txt"
    kill -TERM "$sub_pid"
    wait "$sub_pid" 2>/dev/null
    stop_broker
    wait_for 'lost the broker' "$work/bridge.log"
    for value in 1301 1302 1303 1304; do
        "$bin/zeloe" -q -C "$work" write 001CSPEED $value > /dev/null || fail "write $value"
        wait_cycles "$work/bridge.log" 2  # the bridge has read it
    done
    start_broker
    # (-R: the copies of retained messages that its new subscription brings are left out; what
    # the bridge sent comes live or from the session's queue.)
    mosquitto_sub -h "$BROKER" -p "$port" -t 'zeloe/#' -F '%t %p' -c -i watcher -q 1 -R > "$work/sub2.txt" 2>&1 &
    sub_pid=$!
    pids+=("$sub_pid")
    wait_for '^zeloe/001CSPEED \{"value":1304' "$work/sub2.txt" 300
    # The broker holds no session of the bridge: after the updates that waited, every gate is
    # published again at once (1304 once more, and the gates that did not change).
    for _ in $(seq 300); do
        [ "$(grep -ac '^zeloe/001CSPEED {"value":1304' "$work/sub2.txt")" -ge 2 ] && break
        sleep 0.05
    done
    wait_for '^zeloe/001DSETPT \{"value":21.5' "$work/sub2.txt"
    got=$(grep -aE '^zeloe/(status|001CSPEED|messages) ' "$work/sub2.txt" |
          sed -E 's/^zeloe\/001CSPEED \{"value":([0-9]+).*/\1/; s/^zeloe\/status //; s/^zeloe\/messages .*"text":"([^"]*)".*/\1/' |
          tr '\n' '|')
    # What the broker itself had queued for the session before (the last will it gave at its
    # shutdown, retained values) is not the bridge's: from "online" on it is.
    got=$(sed -E 's/.*(^|[|])online[|]/online|/' <<< "$got")
    if [ "$scenario" = overflow ]; then
        expected="online|zeloe bridge: 2 updates dropped while the broker was away (--buffer 2)|1303|1304|1304|"
    else
        expected="online|1301|1302|1303|1304|1304|"
    fi
    [ "$got" = "$expected" ] || fail "after the restart: $got, expected $expected"
    stop_bridge INT
    [ "$stopped" = 0 ] || fail "exit $stopped"
    ;;

lastwill)
    # A bridge that dies says offline through the broker.
    start_sim a "$PLANT_A"
    start_broker
    mosquitto_sub -h "$BROKER" -p "$port" -t zeloe/status -t zeloe/probe -F '%t %p' > "$work/sub.txt" 2>&1 &
    pids+=("$!")
    subscribed "$work/sub.txt"
    start_bridge "$work/bridge.log" gates.txt --mqtt "$BROKER:$port" --interval 100
    wait_for '^zeloe/status online' "$work/sub.txt"
    stop_bridge KILL
    wait_for '^zeloe/status offline' "$work/sub.txt"
    ;;

demote)
    # A station switched off is demoted after three cycles without a reply and left alone:
    # while it is, nothing is sent to it (the driver says nothing of it) and the other station
    # is published every cycle; switched on again, the station comes back.
    start_sim a "$PLANT_A"
    start_sim b "$PLANT_B"
    b_pid=$sim_pid
    printf '001CSPEED\n002CSPEED\n' > "$work/two.txt"
    start_broker
    subscribe "$work/sub.txt"
    start_bridge "$work/bridge.log" two.txt --mqtt "$BROKER:$port" --interval 100 --refresh 0 \
        --demote 2 --stats
    wait_for '^zeloe/002CSPEED \{"value":7' "$work/sub.txt"
    kill -INT "$b_pid"
    wait "$b_pid" 2>/dev/null
    wait_for '^zeloe/002CSPEED .*"error":"demoted"' "$work/sub.txt" 300
    grep -q 'demoted after 3 cycles without a reply' "$work/bridge.log" || fail "no word of the demotion"
    messages=$(count "$work/sub.txt" zeloe/messages)
    station1=$(count "$work/sub.txt" zeloe/001CSPEED)
    wait_cycles "$work/bridge.log" 5
    [ "$(count "$work/sub.txt" zeloe/messages)" = "$messages" ] ||
        fail "the driver spoke while the station was demoted: $(grep -a '^zeloe/messages' "$work/sub.txt" | tail -n 3)"
    [ $(( $(count "$work/sub.txt" zeloe/001CSPEED) - station1 )) -ge 5 ] ||
        fail "station 1 was not published every cycle while station 2 was demoted"
    start_sim b "$PLANT_B"
    # Back at the probe after the two seconds of demotion.
    wait_for '^zeloe/002CSPEED \{"value":7,"result":0' "$work/sub.txt" 300
    stop_bridge INT
    ;;

hung)
    # A controller that hangs (stopped; its connection stays open and nothing answers) costs
    # one read a cycle: its other gates are not read then and keep their last values, stale,
    # and its status says so; the other station is read every cycle. When it goes on, its
    # values are good again.
    start_sim a "$PLANT_A"
    start_sim b "$PLANT_B
TEMP = 5
LEVEL = 6"
    b_pid=$sim_pid
    printf '001CSPEED\n002CSPEED\n002CTEMP\n002CLEVEL\n' > "$work/hung.txt"
    start_broker
    subscribe "$work/sub.txt"
    start_bridge "$work/bridge.log" hung.txt --mqtt "$BROKER:$port" --interval 50 --refresh 0 \
        --stats
    wait_for '^zeloe/002CLEVEL \{"value":6,"result":0,"quality":"good"' "$work/sub.txt"
    wait_for '^zeloe/station/002 connected' "$work/sub.txt"
    kill -STOP "$b_pid"
    wait_for '^zeloe/station/002 no reply' "$work/sub.txt" 300
    wait_for '^zeloe/002CLEVEL \{"value":6,"result":2,"quality":"stale","error":"no reply"' "$work/sub.txt" 300
    check "$(payload "$work/sub.txt" zeloe/002CTEMP)" \
        '.value == 5 and .result == 2 and .quality == "stale" and .error == "no reply" and .good_time < .time' \
        "a gate of the hung station not read"
    # Once its reads give no reply, the cycle reads station 1 once and station 2 once.
    wait_cycles "$work/bridge.log" 1
    wait_for '^zeloe/bridge \{"cycle_ms":[0-9.]+,"reads":2,' "$work/sub.txt" 300
    resumed=$(wc -l < "$work/sub.txt")
    kill -CONT "$b_pid"
    wait_after "$resumed" '^zeloe/station/002 connected' "$work/sub.txt"
    for gate in CSPEED CTEMP CLEVEL; do
        wait_after "$resumed" "^zeloe/002$gate \\{\"value\":[0-9]+,\"result\":0,\"quality\":\"good\"" "$work/sub.txt"
    done
    stop_bridge INT
    check "$(payload "$work/sub.txt" zeloe/002CTEMP)" '.value == 5 and .quality == "good"' "back"
    ;;

stop)
    # A stop while the bridge publishes without pause: offline, every message acknowledged, a
    # clean disconnect. Twenty times: the broker never gives the last will, the subscriber sees
    # one "offline" a stop, and every exit is 0.
    start_broker
    : > "$work/zelOE07.int"  # no stations: every read ends at once (no connection)
    mosquitto_sub -h "$BROKER" -p "$port" -t zeloe/status -t zeloe/probe -F '%t %p' > "$work/sub.txt" 2>&1 &
    pids+=("$!")
    subscribed "$work/sub.txt"
    printf '001CSPEED\n001DSETPT 3\n' > "$work/busy.txt"
    for round in $(seq 20); do
        "$bin/zeloe" -C "$work" -i 7 bridge busy.txt --mqtt "$BROKER:$port" --interval 0 \
            --refresh 0 --client-id "busy$round" > "$work/busy.log" 2>&1 &
        bridge_pid=$!
        for _ in $(seq 400); do
            [ "$(grep -c '^zeloe/status online' "$work/sub.txt")" -ge "$round" ] && break
            sleep 0.02
        done
        if [ $((round % 2)) = 0 ]; then stop_bridge TERM; else stop_bridge INT; fi
        [ "$stopped" = 0 ] || fail "round $round: exit $stopped"
        for _ in $(seq 400); do
            [ "$(grep -c '^zeloe/status offline' "$work/sub.txt")" -ge "$round" ] && break
            sleep 0.02
        done
    done
    # Every "offline" is in: the last will would have added more.
    subscribed "$work/sub.txt"
    [ "$(grep -c '^zeloe/status offline' "$work/sub.txt")" = 20 ] ||
        fail "$(grep -c '^zeloe/status offline' "$work/sub.txt") offline for 20 stops"
    ! grep -E 'busy[0-9]+ (closed its connection|disconnected: |has exceeded)|Socket error on client busy' "$work/broker.log" ||
        fail "the broker saw an unclean close"
    [ "$(grep -cE 'Client busy[0-9]+ disconnected\.' "$work/broker.log")" = 20 ] ||
        fail "not 20 clean disconnects in the broker's log"
    ;;

tls | tls-faults)
    # TLS with a certificate authority, a server certificate and a client certificate, all
    # made here with openssl (elliptic-curve keys: quick to make).
    cd "$work" || exit 1
    ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
    openssl req -x509 "${ec[@]}" -keyout ca.key -out ca.crt -days 2 -subj /CN=zeloe-test-ca 2>/dev/null
    for who in server client; do
        openssl req "${ec[@]}" -keyout $who.key -out $who.csr -subj "/CN=$who" 2>/dev/null
        printf 'subjectAltName=IP:%s\n' "$BROKER" > $who.ext
        openssl x509 -req -in $who.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out $who.crt -days 2 \
            -extfile $who.ext 2>/dev/null
    done
    openssl req -x509 "${ec[@]}" -keyout other.key -out other.crt -days 2 -subj /CN=other-ca 2>/dev/null
    openssl req "${ec[@]}" -keyout stranger.key -out stranger.csr -subj /CN=stranger 2>/dev/null
    openssl x509 -req -in stranger.csr -CA other.crt -CAkey other.key -CAcreateserial -out stranger.crt -days 2 2>/dev/null
    cd - > /dev/null || exit 1
    start_sim a "$PLANT_A"
    tls_broker="cafile $work/ca.crt
certfile $work/server.crt
keyfile $work/server.key
require_certificate true"
    start_broker "$tls_broker"
    tls=(--cafile "$work/ca.crt" --cert "$work/client.crt" --key "$work/client.key")
    if [ "$scenario" = tls ]; then
        mosquitto_sub -h "$BROKER" -p "$port" "${tls[@]}" -t 'zeloe/#' -F '%t %p' > "$work/sub.txt" 2>&1 &
        pids+=("$!")
        subscribed "$work/sub.txt" "${tls[@]}"
        start_bridge "$work/bridge.log" gates.txt --mqtt "$BROKER:$port" "${tls[@]}" --interval 100
        wait_for '^zeloe/001CSPEED \{"value":1200' "$work/sub.txt"
        stop_bridge INT
        # A broker whose certificate another authority signed is not trusted: nothing is sent,
        # the bridge says why and keeps polling.
        start_bridge "$work/bad.log" gates.txt --mqtt "$BROKER:$port" --cafile "$work/other.crt" \
            --cert "$work/client.crt" --key "$work/client.key" --interval 100 --client-id untrusted
        wait_for 'certificate verify failed' "$work/bad.log"
        kill -0 "$bridge_pid" 2>/dev/null || fail "an untrusted broker ended the bridge"
        stop_bridge INT
        ! grep -q 'as untrusted' "$work/broker.log" || fail "the broker took the untrusting client"
    else
        # A client certificate the broker does not trust: the bridge says what the TLS library
        # says, once, and keeps trying.
        start_bridge "$work/stranger.log" gates.txt --mqtt "$BROKER:$port" --cafile "$work/ca.crt" \
            --cert "$work/stranger.crt" --key "$work/stranger.key" --interval 100 --client-id stranger
        wait_for 'MQTT: .*(alert|certificate|handshake|TLS error)' "$work/stranger.log"
        kill -0 "$bridge_pid" 2>/dev/null || fail "a refused certificate ended the bridge"
        stop_bridge INT
        [ "$(grep -cE 'MQTT: .*(alert|certificate|handshake|TLS error)' "$work/stranger.log")" -le 2 ] ||
            fail "the TLS error is said again and again"
        # Files that cannot serve are configuration errors: exit 3 at once.
        bridge gates.txt --mqtt "$BROKER:$port" --cafile "$work/ca.crt" --cert "$work/client.crt" \
            --key "$work/stranger.key"
        [ "$code" = 3 ] || fail "a key of another certificate: exit $code, expected 3"
        grep -q 'does not belong to the certificate' <<< "$out" || fail "no word of the key that does not match"
        bridge gates.txt --mqtt "$BROKER:$port" --cafile "$work/nowhere.crt"
        [ "$code" = 3 ] || fail "an unreadable CA file: exit $code, expected 3"
        grep -q 'nowhere.crt: cannot be read' <<< "$out" || fail "no word of the unreadable file"
        # A peer that is no broker answers over TLS with bytes that break the protocol (the MQTT
        # library's own loop gives up for good on that); then the broker is back on its
        # address: the bridge says what happened, tries again and connects.
        stop_broker
        mkfifo "$work/garbage"
        (cd "$work" && exec openssl s_server -accept "$BROKER:$port" -cert server.crt \
            -key server.key < garbage > peer.log 2>&1) &
        peer_pid=$!
        pids+=("$peer_pid")
        exec 5> "$work/garbage"
        wait_for '^ACCEPT' "$work/peer.log"
        start_bridge "$work/garbled.log" gates.txt --mqtt "$BROKER:$port" "${tls[@]}" \
            --interval 100 --client-id garbled
        wait_for 'CIPHER is' "$work/peer.log"
        printf '\xff\xff\xff\xff\xff\xff\xff\xff' >&5
        wait_for 'MQTT: .*protocol error' "$work/garbled.log"
        exec 5>&-
        kill -TERM "$peer_pid" 2>/dev/null
        wait "$peer_pid" 2>/dev/null
        start_broker "$tls_broker"
        wait_for 'connected to the broker' "$work/garbled.log" 400
        stop_bridge INT
    fi
    ;;

login)
    # A login with a password file of the broker; the password from the environment or from a
    # file; a wrong one ends the bridge with exit 3.
    mosquitto_passwd -c -b "$work/passwords" plant 's3cret word' > /dev/null 2>&1 || fail "mosquitto_passwd"
    start_sim a "$PLANT_A"
    start_broker "password_file $work/passwords
allow_anonymous false"
    mosquitto_sub -h "$BROKER" -p "$port" -u plant -P 's3cret word' -t 'zeloe/#' -F '%t %p' > "$work/sub.txt" 2>&1 &
    pids+=("$!")
    subscribed "$work/sub.txt" -u plant -P 's3cret word'
    ZELOE_MQTT_PASSWORD='s3cret word' start_bridge "$work/bridge.log" gates.txt \
        --mqtt "$BROKER:$port" --username plant --interval 100
    wait_for '^zeloe/001CSPEED \{"value":1200' "$work/sub.txt"
    stop_bridge INT
    printf 's3cret word\n' > "$work/password.txt"
    bridge gates.txt --mqtt "$BROKER:$port" --username plant --password-file "$work/password.txt" --cycles 1
    [ "$code" = 0 ] || fail "--password-file: exit $code"
    printf 'wrong\n' > "$work/wrong.txt"
    bridge gates.txt --mqtt "$BROKER:$port" --username plant --password-file "$work/wrong.txt"
    [ "$code" = 3 ] || fail "a refused login: exit $code, expected 3"
    grep -q "the broker refused the login" <<< "$out" || fail "no word of the refused login"
    ZELOE_MQTT_PASSWORD=wrong bridge gates.txt --mqtt "$BROKER:$port" --username plant
    [ "$code" = 3 ] || fail "a refused login from the environment: exit $code, expected 3"
    ;;

docs)
    # The worked example of docs/bridge.md, run as written but on this scenario's own loopback
    # addresses, broker port and folder; what the subscriber shows is what the page shows, times
    # apart.
    start_broker  # the page's own broker line is this one: it listens on this scenario's address
    mkdir -p "$work/example"
    sed "s/127\.0\.0\.1\([1-3]\)/$A\1/" "$here/../../examples/plant.toml" > "$work/plant.toml"
    sed "s/127\.0\.0\.1\([1-3]\)/$A\1/" "$here/../../examples/zelOE01.int" > "$work/example/zelOE01.int"
    # Each line as the page writes it, with the places this machine uses instead.
    localize() {
        sed -e "s|/tmp\\b|@WORK@|g" \
            -e "s|^zeloe-sim examples/plant.toml &|\"$bin/zeloe-sim\" \"$work/plant.toml\" > \"$work/sim.log\" 2>\&1 \&|" \
            -e "s|^mosquitto -p 1883 &|:|" \
            -e "s|^mosquitto_sub \(.*\) &|mosquitto_sub -h $BROKER -p $port \1 > \"$work/sub.txt\" \&|" \
            -e "s|^mosquitto_pub |mosquitto_pub -h $BROKER -p $port |" \
            -e "s|^cp examples/zelOE01.int @WORK@/|cp \"$work/example/zelOE01.int\" @WORK@/|" \
            -e "s|^zeloe \(.*\) --mqtt 127.0.0.1 \(.*\)|\"$bin/zeloe\" \1 --mqtt $BROKER:$port \2 > \"$work/bridge.log\" 2>\&1 \&|" \
            -e "s|@WORK@|$work|g" -e 's|  *#.*||'
    }
    # What a page's text block shows, the times made alike.
    untimed() { sed -E 's/"(time|good_time)":"[^"]*"/"\1":"T"/g'; }
    block bridge-run | localize > "$work/run.sh"
    grep -q "$work/plant.toml" "$work/run.sh" && grep -q "$BROKER:$port" "$work/run.sh" ||
        { cat "$work/run.sh"; fail "the page's commands changed: the scenario does not know them"; }
    # shellcheck disable=SC1091
    . "$work/run.sh"
    pids+=($(jobs -p))
    wait_for '^zeloe/station/001 connected' "$work/sub.txt" 300
    missing=$(block bridge-values | untimed | grep -vxF -f <(untimed < "$work/sub.txt"))
    [ -z "$missing" ] || fail "the subscriber does not show what the page shows: $missing"
    for example in write refused; do
        block "bridge-$example" | localize > "$work/$example.sh"
        bash "$work/$example.sh" || fail "the page's $example command failed"
        expected=$(block "bridge-$example-outcome" | tail -n 1 | cut -d' ' -f1)
        wait_for "^$expected " "$work/sub.txt"
    done
    wait_for '^zeloe/001CSPEED \{"value":1500' "$work/sub.txt"
    for example in write refused; do
        missing=$(block "bridge-$example-outcome" | untimed | grep -vxF -f <(untimed < "$work/sub.txt"))
        [ -z "$missing" ] || fail "the $example outcome is not what the page shows: $missing"
    done
    ;;

start-checks)
    # What the bridge refuses before it starts, with exit 3: addresses that cannot be topic
    # levels (with the line; '#' starts a comment in a gate list), a gate listed twice, a password without a user, a bad broker
    # address, a client certificate without its key.
    printf '001CSPEED\n001CSP+ED\n' > "$work/plus.txt"
    printf '001CSPEED\n001CSP/ED\n' > "$work/slash.txt"
    printf '001CSPEED\n001CSPEED 4\n' > "$work/twice.txt"
    check_refusal() {
        local expected=$1
        shift
        bridge "$@"
        [ "$code" = 3 ] || fail "exit $code, expected 3"
        grep -qF -- "$expected" <<< "$out" || fail "no \"$expected\""
    }
    check_refusal 'plus.txt:2: "001CSP+ED" holds +, which an MQTT topic level cannot hold' plus.txt --mqtt "$BROKER"
    check_refusal 'slash.txt:2: "001CSP/ED" holds /, which an MQTT topic level cannot hold' slash.txt --mqtt "$BROKER"
    check_refusal 'twice.txt:2: 001CSPEED is listed twice (first on line 1)' twice.txt --mqtt "$BROKER"
    check_refusal 'the port must be 1..65535' gates.txt --mqtt "$BROKER:99999"
    check_refusal 'holds + or #' gates.txt --mqtt "$BROKER" --prefix 'a/+'
    check_refusal '--cert and --key go together' gates.txt --mqtt "$BROKER" --cafile x --cert y
    printf 'pw\n' > "$work/pw.txt"
    check_refusal 'a password needs --username' gates.txt --mqtt "$BROKER" --password-file "$work/pw.txt"
    check_refusal 'not a regular file' gates.txt --mqtt "$BROKER" --username u --password-file /dev/null
    printf '001CSPEED\n001CSP#EED # a comment\n' > "$work/hash.txt"
    check_refusal 'hash.txt:2: "001CSP#EED" holds #' hash.txt --mqtt "$BROKER"
    long=$(head -c 70000 /dev/zero | tr '\0' a)
    check_refusal 'a prefix of 70000 bytes; at most 1024 are taken' gates.txt --mqtt "$BROKER" --prefix "$long"
    check_refusal 'the prefix is not UTF-8' gates.txt --mqtt "$BROKER" --prefix "$(printf 'plant\xff')"
    check_refusal '--client-id of 70000 bytes; MQTT carries at most 65535' gates.txt --mqtt "$BROKER" --client-id "$long"
    check_refusal '--username of 70000 bytes' gates.txt --mqtt "$BROKER" --username "$long"
    ZELOE_MQTT_PASSWORD=$(head -c 100000 /dev/zero | tr '\0' p) check_refusal \
        'the password of 100000 bytes; MQTT carries at most 65535' gates.txt --mqtt "$BROKER" --username u
    check_refusal '--cafile /nonexistent: cannot be read' gates.txt --mqtt "$BROKER" --cafile /nonexistent
    check_refusal '--cafile /etc/hostname holds no certificate' gates.txt --mqtt "$BROKER" --cafile /etc/hostname
    ;;

sparkplug)
    # The bridge as a Sparkplug B edge node, read by an independent host: births with every
    # gate as a metric, data by alias, writes by DCMD, rebirth by NCMD, death by the will.
    # The gate list and the command of docs/bridge.md, on this scenario's broker.
    block sparkplug-gates > "$work/spb-gates.txt"
    read -r -a words <<< "$(block sparkplug-run)"
    [ "${words[*]:0:5}" = "zeloe bridge spb-gates.txt --mqtt 127.0.0.1" ] ||
        fail "the page's command changed: ${words[*]}"
    start_sim a "$PLANT_A"
    start_broker
    start_host Plant zeloe1
    subscribe "$work/sub.txt"
    start_bridge "$work/bridge.log" spb-gates.txt --mqtt "$BROKER:$port" "${words[@]:5}" \
        --interval 50 --stats
    wait_for '"type":"DBIRTH"' "$work/spb.log"
    check "$(spb NBIRTH)" '.seq == 0 and (.metrics[] | select(.name == "bdSeq") | .type == "Int64" and .value == 0) and (.metrics[] | select(.name == "Node Control/Rebirth") | .type == "Boolean" and .value == false)' "NBIRTH"
    birth=$(spb DBIRTH station-001)
    check "$birth" '.seq == 1' "DBIRTH seq"
    check "$birth" '.metrics[] | select(.name == "Line4/Speed") | .type == "Int32" and .value == 1200 and .alias == 1 and .properties.engUnit == "rpm" and .properties.address == "001CSPEED"' "Int32 metric"
    check "$birth" '.metrics[] | select(.name == "Line4/Setpoint") | .type == "Float" and .value == 21.5 and .alias == 2 and .properties.engUnit == "°C"' "Float metric"
    check "$birth" '.metrics[] | select(.name == "001EMSG") | .type == "String" and .value == "hello" and .alias == 3' "String metric"
    check "$birth" '.metrics[] | select(.name == "001ADOOR") | .type == "Boolean" and .value == true and .alias == 4' "Boolean metric"
    # The JSON topics as well (--format both), under the gate's name.
    wait_for '^zeloe/Line4/Speed \{"value":1200,' "$work/sub.txt"
    # A change: DDATA of that metric alone, by alias, with its read time.
    "$bin/zeloe" -q -C "$work" write 001CSPEED 1300 > /dev/null || fail "write through the simulator"
    wait_for '"type":"DDATA".*"name":"Line4/Speed".*"value":1300' "$work/spb.log"
    check "$(spb DDATA station-001)" '(.metrics | length) == 1 and .metrics[0].byAlias and .metrics[0].alias == 1 and (.metrics[0].timestamp > 1700000000000)' "DDATA"
    # DCMD writes under the rules of /set: carried out, and the outcome is the next DDATA.
    host_command '{"cmd":"dcmd","device":"station-001","metrics":[{"name":"Line4/Setpoint","type":"Float","value":23.25}]}'
    wait_for '"type":"DDATA".*"name":"Line4/Setpoint".*"value":23.25' "$work/spb.log"
    grep -aq '23.25' "$work/a.log" || fail "the DCMD write did not reach the controller"
    host_command '{"cmd":"dcmd","device":"station-001","metrics":[{"alias":3,"type":"String","value":"Grüße"}]}'
    wait_for '"name":"001EMSG".*"value":"Grüße"' "$work/spb.log"
    host_command '{"cmd":"dcmd","device":"station-001","metrics":[{"name":"001ADOOR","type":"Boolean","value":false}]}'
    wait_for '"name":"Bridge/Message".*"value":"write of 001ADOOR: the gate is not marked rw in the gate list"' "$work/spb.log"
    host_command '{"cmd":"dcmd","device":"station-001","metrics":[{"name":"Line4/Speed","type":"String","value":"fast"}]}'
    wait_for '"name":"Bridge/Message".*"value":"write of Line4/Speed: ' "$work/spb.log"
    ! grep -aq 'fast' "$work/a.log" || fail "a refused DCMD reached the controller"
    # NCMD rebirth: every birth again, seq from 0, the same bdSeq.
    host_command '{"cmd":"rebirth"}'
    for _ in $(seq 200); do [ "$(spb_count NBIRTH)" -ge 2 ] && break; sleep 0.05; done
    check "$(spb NBIRTH)" '.seq == 0 and (.metrics[] | select(.name == "bdSeq") | .value == 0)' "the rebirth's NBIRTH"
    wait_for '"type":"DBIRTH".*"value":23.25' "$work/spb.log"
    # Killed: the broker sends the will, an NDEATH with the births' bdSeq.
    stop_bridge KILL
    wait_for '"type":"NDEATH"' "$work/spb.log"
    check "$(spb NDEATH)" '.bdSeq == 0 and .seq == null' "NDEATH"
    no_host_errors
    # What the page shows is what the host decoded, times left out.
    decoded=$(jq -c '{type, device, seq, metrics: [.metrics[] | {name, alias, type, value} +
        (if .properties == {} then {} else {properties} end)]}' "$work/spb.log" 2>/dev/null)
    missing=$(block sparkplug-decoded | grep -vxF -f <(printf '%s\n' "$decoded"))
    [ -z "$missing" ] || fail "the host did not decode what the page shows: $missing"
    ;;

sparkplug-station)
    # A station that goes away is a device that dies, and is born again when it is back; a
    # clean stop ends with the node's death. Sparkplug alone: no JSON topics.
    start_sim a "$PLANT_A"
    start_sim b "$PLANT_B"
    b_pid=$sim_pid
    start_broker
    start_host Plant zeloe2
    printf '001CSPEED\n002CSPEED device=Mixer\n' > "$work/two.txt"
    subscribe "$work/sub.txt"
    start_bridge "$work/bridge.log" two.txt --mqtt "$BROKER:$port" --interval 50 \
        --sparkplug Plant/zeloe2 --format sparkplug --demote 1
    wait_for '"type":"DBIRTH","device":"Mixer"' "$work/spb.log"
    check "$(spb DBIRTH Mixer)" '.metrics[0].name == "002CSPEED" and .metrics[0].value == 7' "device named in the list"
    kill -TERM "$b_pid"; wait "$b_pid" 2>/dev/null
    wait_for '"type":"DDEATH","device":"Mixer"' "$work/spb.log" 300
    start_sim b "$PLANT_B"
    births() { jq -c 'select(.type == "DBIRTH" and .device == "Mixer")' "$work/spb.log" | wc -l; }
    for _ in $(seq 300); do [ "$(births)" -ge 2 ] && break; sleep 0.05; done
    [ "$(births)" -ge 2 ] || fail "no DBIRTH after the station came back"
    check "$(spb DBIRTH Mixer)" '.metrics[0].value == 7' "the value in the second birth"
    stop_bridge TERM
    [ "$stopped" = 0 ] || fail "SIGTERM: exit $stopped"
    wait_for '"type":"NDEATH"' "$work/spb.log"
    ! grep -q '^zeloe/' <(grep -v '^zeloe/probe' "$work/sub.txt") || fail "JSON topics with --format sparkplug"
    no_host_errors
    ;;

sparkplug-host)
    # With --primary-host the node is born only while the host says it is online, and dies
    # and is born again (with the next bdSeq) when the host goes and comes back.
    start_sim a "$PLANT_A"
    start_broker
    start_host Plant zeloe3 scada1
    start_bridge "$work/bridge.log" gates.txt --mqtt "$BROKER:$port" --interval 50 --stats \
        --sparkplug Plant/zeloe3 --primary-host scada1
    wait_cycles "$work/bridge.log" 10
    [ "$(spb_count NBIRTH)" = 0 ] || fail "born before the primary host was online"
    host_command '{"cmd":"state","online":true}'
    wait_for '"type":"NBIRTH"' "$work/spb.log"
    check "$(spb NBIRTH)" '.metrics[] | select(.name == "bdSeq") | .value == 0' "first bdSeq"
    host_command '{"cmd":"state","online":false}'
    wait_for '"type":"NDEATH"' "$work/spb.log"
    host_command '{"cmd":"state","online":true}'
    for _ in $(seq 200); do [ "$(spb_count NBIRTH)" -ge 2 ] && break; sleep 0.05; done
    check "$(spb NBIRTH)" '.metrics[] | select(.name == "bdSeq") | .value == 1' "the next session's bdSeq"
    stop_bridge TERM
    no_host_errors
    ;;

gate-keys)
    # name=, deadband= and every= on the JSON topics; keys that cannot be refused at start.
    start_sim a "$PLANT_A"
    start_broker
    printf '%s\n' '001CSPEED name=Line4/Speed deadband=50 rw' '001DSETPT 3 every=1min' > "$work/keys.txt"
    subscribe "$work/sub.txt"
    start_bridge "$work/bridge.log" keys.txt --mqtt "$BROKER:$port" --interval 50 --stats --refresh 3600
    wait_for '^zeloe/Line4/Speed \{"value":1200,' "$work/sub.txt"
    "$bin/zeloe" -q -C "$work" write 001CSPEED 1240 > /dev/null || fail "write through the simulator"
    wait_cycles "$work/bridge.log" 5
    [ "$(count "$work/sub.txt" zeloe/Line4/Speed)" = 1 ] || fail "a move within the deadband was published"
    "$bin/zeloe" -q -C "$work" write 001CSPEED 1251 > /dev/null || fail "write through the simulator"
    wait_for '^zeloe/Line4/Speed \{"value":1251,' "$work/sub.txt"
    publish -t zeloe/Line4/Speed/set -m 1400
    wait_for '^zeloe/Line4/Speed/write \{"result":1,' "$work/sub.txt"
    # every=1min: within this scenario (which ends long before a minute) SETPT is read in the
    # first cycle only, SPEED in every one.
    wait_cycles "$work/bridge.log" 20
    speed=$(grep -ac '\^SPEED' "$work/a.log") setpt=$(grep -ac '\^SETPT\|SETPT ' "$work/a.log")
    [ "$setpt" = 1 ] && [ "$speed" -ge 20 ] || fail "every=1min: SETPT read $setpt times, SPEED $speed"
    stop_bridge TERM
    check_refusal_list() {  # LINE MESSAGE
        printf '%s\n' "$1" > "$work/bad.txt"
        bridge bad.txt --mqtt "$BROKER:$port" --cycles 1
        [ "$code" = 3 ] || fail "\"$1\": exit $code, expected 3"
        grep -qF -- "$2" <<< "$out" || fail "\"$1\": no \"$2\""
    }
    check_refusal_list '001CSPEED name=Line+4' 'bad.txt:1: "Line+4" holds +'
    check_refusal_list '001CSPEED name=a//b' 'bad.txt:1: an empty topic level'
    check_refusal_list '001CSPEED name=status' 'is a topic of the bridge'
    check_refusal_list '001CSPEED name=Line4/set' 'ends in set'
    check_refusal_list '001EMSG deadband=1' 'bad.txt:1: deadband= is for a float or integer gate'
    check_refusal_list '001CSPEED every=5h' 'bad.txt:1: every=5h: a time such as'
    check_refusal_list '001CSPEED colour=red' 'bad.txt:1: "colour=" is no key'
    printf '001CSPEED name=X\n001DSETPT 3 name=X\n' > "$work/bad.txt"
    bridge bad.txt --mqtt "$BROKER:$port" --cycles 1
    grep -qF 'bad.txt:2: X is listed twice (first on line 1)' <<< "$out" || fail "a name given twice"
    bridge gates.txt --mqtt "$BROKER:$port" --format sparkplug
    grep -qF -- '--format sparkplug needs --sparkplug GROUP/EDGE_NODE' <<< "$out" || fail "--format without --sparkplug"
    bridge gates.txt --mqtt "$BROKER:$port" --sparkplug 'Plant/a+b'
    grep -qF -- 'the edge node: "a+b" holds +' <<< "$out" || fail "a reserved character in --sparkplug"
    ;;

*)
    echo "unknown scenario $scenario"
    exit 2
    ;;
esac

if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "passed"
