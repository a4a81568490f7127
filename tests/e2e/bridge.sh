#!/usr/bin/env bash
# End-to-end scenarios of `zeloe bridge`: the simulator, the real driver library, and a real
# mosquitto broker that the scenario starts itself on its own loopback address, with its own
# configuration in a temporary folder. mosquitto_sub and mosquitto_pub are the independent
# client; jq reads the payloads.
#   bridge.sh BIN_DIR SCENARIO NET
# NET is the 127.a.b prefix that only this scenario uses.
set -uo pipefail

bin=$(cd "$1" && pwd) scenario=$2 net=$3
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
        "(keys_unsorted == [\"value\",\"result\",\"time\"]) and .value == 1200 and .result == 0 and (.time | test(\"$TIME_RE\"))" \
        "integer"
    check "$(payload "$work/sub.txt" zeloe/001DSETPT)" '.value == 21.5 and .result == 0' "float"
    check "$(payload "$work/sub.txt" zeloe/001EMSG)" '.value == "hello"' "text"
    check "$(payload "$work/sub.txt" zeloe/001ADOOR)" '.value == true' "on/off"
    check "$(payload "$work/sub.txt" zeloe/messages 1)" \
        "(keys_unsorted == [\"category\",\"text\",\"time\"]) and .category == 8 and .text == \"ZELOE: Socket connect\"" \
        "driver message"
    # A new subscriber gets every value retained, and the status.
    retained=$(timeout 5 mosquitto_sub -h "$BROKER" -p "$port" -t 'zeloe/+' -F '%t %r %p' -W 2 2>/dev/null)
    for topic in status 001CSPEED 001DSETPT 001EMSG 001ADOOR; do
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
    # A gate whose reads get no reply is published with result 2 and no value; the others of
    # the station keep their values.
    start_sim a "$PLANT_A
[station.gate_faults.SPEED]
silent = true"
    start_broker
    subscribe "$work/sub.txt"
    start_bridge "$work/bridge.log" gates.txt --mqtt "$BROKER:$port" --interval 100 --cycles 1
    wait "$bridge_pid"
    code=$?
    [ "$code" = 0 ] || fail "bridge exit $code"
    check "$(payload "$work/sub.txt" zeloe/001CSPEED)" \
        '.value == null and .result == 2 and .error == "no reply"' "silent gate"
    check "$(payload "$work/sub.txt" zeloe/001DSETPT)" '.value == 21.5 and .result == 0' "other gate"
    grep -q 'Socket Select Failed' "$work/sub.txt" || fail "the driver's messages are not published"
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
    wait_for '^zeloe/001CSPEED \{"value":1500,' "$work/sub.txt"
    wait_for '^zeloe/001DSETPT \{"value":22.25,' "$work/sub.txt"
    wait_for '^zeloe/001EMSG \{"value":"café",' "$work/sub.txt"
    wait_for '^zeloe/001ADOOR \{"value":false,' "$work/sub.txt"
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
    publish -t zeloe/001CSPEED/set -m 1234  # still running: a good write goes through
    wait_for '^zeloe/001CSPEED/write \{"result":0,"value":1234' "$work/sub2.txt"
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
    expect_refusal 001CSPEED "a retained write request is not carried out"
    n=$(grep -acE '^zeloe/[^ ]+/write \{"result":1' "$work/sub2.txt")
    [ "$n" = 13 ] || fail "$n refusals, expected 13"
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
    mosquitto_sub -h "$BROKER" -p "$port" -t 'zeloe/#' -F '%t %p' -c -i watcher -q 1 > "$work/sub2.txt" 2>&1 &
    sub_pid=$!
    pids+=("$sub_pid")
    wait_for '^zeloe/001CSPEED \{"value":1304' "$work/sub2.txt" 300
    got=$(grep -aE '^zeloe/(status|001CSPEED|messages) ' "$work/sub2.txt" |
          sed -E 's/^zeloe\/001CSPEED \{"value":([0-9]+).*/\1/; s/^zeloe\/status //; s/^zeloe\/messages .*"text":"([^"]*)".*/\1/' |
          tr '\n' '|')
    # What the broker itself had queued for the session before (the last will it gave at its
    # shutdown, retained values) is not the bridge's: from "online" on it is.
    got=$(sed -E 's/.*(^|[|])online[|]/online|/' <<< "$got")
    if [ "$scenario" = overflow ]; then
        expected="online|zeloe bridge: 2 updates dropped while the broker was away (--buffer 2)|1303|1304|"
    else
        expected="online|1301|1302|1303|1304|"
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

tls)
    # TLS with a certificate authority, a server certificate and a client certificate, all
    # made here with openssl.
    cd "$work" || exit 1
    openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2 -subj /CN=zeloe-test-ca 2>/dev/null
    for who in server client; do
        openssl req -newkey rsa:2048 -nodes -keyout $who.key -out $who.csr -subj "/CN=$who" 2>/dev/null
        printf 'subjectAltName=IP:%s\n' "$BROKER" > $who.ext
        openssl x509 -req -in $who.csr -CA ca.crt -CAkey ca.key -CAcreateserial -out $who.crt -days 2 \
            -extfile $who.ext 2>/dev/null
    done
    openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.crt -days 2 -subj /CN=other-ca 2>/dev/null
    cd - > /dev/null || exit 1
    start_sim a "$PLANT_A"
    start_broker "cafile $work/ca.crt
certfile $work/server.crt
keyfile $work/server.key
require_certificate true"
    tls=(--cafile "$work/ca.crt" --cert "$work/client.crt" --key "$work/client.key")
    mosquitto_sub -h "$BROKER" -p "$port" "${tls[@]}" -t 'zeloe/#' -F '%t %p' > "$work/sub.txt" 2>&1 &
    pids+=("$!")
    subscribed "$work/sub.txt" "${tls[@]}"
    start_bridge "$work/bridge.log" gates.txt --mqtt "$BROKER:$port" "${tls[@]}" --interval 100
    wait_for '^zeloe/001CSPEED \{"value":1200' "$work/sub.txt"
    stop_bridge INT
    # A broker whose certificate another authority signed is not trusted: nothing is sent, the
    # bridge says why and keeps polling.
    start_bridge "$work/bad.log" gates.txt --mqtt "$BROKER:$port" --cafile "$work/other.crt" \
        --cert "$work/client.crt" --key "$work/client.key" --interval 100 --client-id untrusted
    wait_for 'certificate verify failed' "$work/bad.log"
    kill -0 "$bridge_pid" 2>/dev/null || fail "an untrusted broker ended the bridge"
    stop_bridge INT
    ! grep -q 'as untrusted' "$work/broker.log" || fail "the broker took the untrusting client"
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
    check_refusal 'plus.txt:2: "001CSP+ED" holds +, # or /' plus.txt --mqtt "$BROKER"
    check_refusal 'slash.txt:2: "001CSP/ED" holds +, # or /' slash.txt --mqtt "$BROKER"
    check_refusal 'twice.txt:2: 001CSPEED is listed twice (first on line 1)' twice.txt --mqtt "$BROKER"
    check_refusal 'the port must be 1..65535' gates.txt --mqtt "$BROKER:99999"
    check_refusal 'holds + or #' gates.txt --mqtt "$BROKER" --prefix 'a/+'
    check_refusal '--cert and --key go together' gates.txt --mqtt "$BROKER" --cafile x --cert y
    printf 'pw\n' > "$work/pw.txt"
    check_refusal 'a password needs --username' gates.txt --mqtt "$BROKER" --password-file "$work/pw.txt"
    check_refusal 'not a regular file' gates.txt --mqtt "$BROKER" --username u --password-file /dev/null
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
