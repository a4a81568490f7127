#!/usr/bin/env bash
# End-to-end scenarios: the simulator on loopback addresses, the command-line host and the real
# driver library (native libzeloe.so, or zeloe.dll under Wine).
#   e2e.sh NATIVE_BIN_DIR TARGET_BIN_DIR native|win32 SCENARIO NET
# NET is the 127.a.b prefix that only this scenario uses, so scenarios can run in parallel.
set -uo pipefail

native_bin=$(cd "$1" && pwd) target_bin=$(cd "$2" && pwd) target=$3 scenario=$4 net=$5
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
sim_pid=
failures=0

cleanup() {
    if [ -n "$sim_pid" ]; then kill -INT "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The simulator of the target: zeloe-sim, or zeloe-sim.exe under Wine.
sim() {
    if [ "$target" = win32 ]; then
        "$here/../../scripts/wine-run" "$target_bin/zeloe-sim.exe" "$@"
    else
        "$native_bin/zeloe-sim" "$@"
    fi
}

# start_sim PLANT_TEXT [SIM_ARGS...]
start_sim() {
    printf '%s\n' "$1" > "$work/plant.toml"
    shift
    # Started directly, not through the function, so that $! is the simulator itself.
    if [ "$target" = win32 ]; then
        "$here/../../scripts/wine-run" "$target_bin/zeloe-sim.exe" "$work/plant.toml" --trace "$@" \
            > "$work/sim.log" 2>&1 &
    else
        "$native_bin/zeloe-sim" "$work/plant.toml" --trace "$@" > "$work/sim.log" 2>&1 &
    fi
    sim_pid=$!
    for _ in $(seq 400); do
        grep -q '^ready' "$work/sim.log" 2>/dev/null && return 0
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.05
    done
    cat "$work/sim.log"
    echo "simulator did not start"
    exit 1
}

stations() { printf '%s\n' "$@" > "$work/zelOE01.int"; }

# start_tool zeloe|zeloe-sim LOG ARGS...: one of the target's tools in the background; its pid
# in $tool_pid (the program itself, so that an interrupt reaches it).
start_tool() {
    local tool=$1 log=$2
    shift 2
    if [ "$target" = win32 ]; then
        "$here/../../scripts/wine-run" "$target_bin/$tool.exe" "$@" > "$log" 2>&1 &
    elif [ "$tool" = zeloe ]; then
        ${ZELOE_WRAP:-} "$target_bin/zeloe" "$@" > "$log" 2>&1 &
    else
        "$native_bin/zeloe-sim" "$@" > "$log" 2>&1 &
    fi
    tool_pid=$!
}

# start_capture: the tap between station 1 and the simulator at $A, recording to capture.jsonl;
# the host's station file points at the tap ($T), its pid in $tap_pid.
start_capture() {
    T=$net.2
    start_tool zeloe "$work/tap.out" tap --listen "$T" --to "$A" --log "$work/capture.jsonl" --seconds 300
    tap_pid=$tool_pid
    wait_for listening "$work/tap.out" "$tap_pid"
    stations "001:$T"
}

# wait_for PATTERN FILE PID: until the file shows the pattern (bounded), or the process ended.
wait_for() {
    for _ in $(seq 400); do
        grep -q "$1" "$2" 2>/dev/null && return 0
        kill -0 "$3" 2>/dev/null || break
        sleep 0.05
    done
    grep -q "$1" "$2" 2>/dev/null || { fail "no \"$1\" in $(basename "$2")"; cat "$2"; return 1; }
}

# stop PID: an interrupt, as Ctrl-C gives it, then the exit code in $stopped.
stop() {
    kill -INT "$1" 2>/dev/null
    wait "$1"
    stopped=$?
}

# cli ARGS...: runs the command-line host in the work directory; output in $out, exit in $code.
cli() {
    # With pipefail the status is the host's own, not that of tr.
    if [ "$target" = win32 ]; then
        out=$("$here/../../scripts/wine-run" "$target_bin/zeloe.exe" -C "$work" --timeout-ms 1000 "$@" 2>&1 | tr -d '\r')
    else
        # ZELOE_WRAP runs the host under a checker (valgrind); its findings fail the step.
        out=$(${ZELOE_WRAP:-} "$target_bin/zeloe" -C "$work" --timeout-ms 1000 "$@" 2>&1)
    fi
    code=$?
    echo "\$ zeloe $*"
    printf '%s\n' "$out" | sed 's/^/    /'
}

expect_code() { [ "$code" = "$1" ] || fail "exit code $code, expected $1"; }
# With a checker, its exit code 99 or any report of it in the output is a failure.
if [ -n "${ZELOE_WRAP:-}" ]; then
    eval "$(declare -f cli | sed '1s/cli/cli_unchecked/')"
    cli() {
        cli_unchecked "$@"
        [ "$code" != 99 ] || fail "memcheck found errors"
        ! grep -q '^==[0-9]*==' <<< "$out" || fail "memcheck report"
    }
fi
expect() { grep -qF -- "$1" <<< "$out" || fail "output lacks: $1"; }
expect_count() {
    local n
    n=$(grep -cF -- "$2" <<< "$out")
    [ "$n" = "$1" ] || fail "\"$2\" seen $n times, expected $1"
}

A=$net.1
PLANT="[[station]]
address = \"$A\"
[station.integers]
SPEED = 1200
[station.floats]
SETPT = 21.5
[station.timers]
DELAY = 1.5
[station.strings]
MSG = \"hello\"
[station.integer_tables]
LEVELS = [10, 20, 30, 40, 50, 60]
[station.float_tables]
FLOWS = [0.5, 1.25, 2.0]
[station.string_tables]
NAMES = [\"pump\", \"fan\"]
[station.digital_points.DOOR]
on = true
[station.analog_points.TEMP1]
value = 21.25
[station.digital_units.RACK1]
[station.analog_units.RACK2]
configured = false
[station.pid_loops.LOOP1]
enabled = false
[station.events]
ALARM = true"

case "$scenario" in
define)
    start_sim "$PLANT"
    stations "001:$A"
    cli define 001GLEVELS0012; expect_code 0
    expect "station 1  kind/table 100  element index 12  words 255 32"
    cli define 001CSPEED --type 3; expect_code 1
    expect "ZELOE: Gate 001CSPEED                        :Illegal Gate Type entered."
    cli write 001JRACK1 1 --type 4; expect_code 1
    cli write 001KRACK2 1 --type 0; expect_code 3
    ;;
reads)
    start_sim "$PLANT"
    stations "001:$A"
    cli read 001CSPEED;      expect_code 0; expect "001CSPEED = 1200"
    cli read 001JRACK1;      expect_code 0; expect "= 1 (enabled)"
    cli read 001KRACK2;      expect_code 0; expect "= 2 (unit not configured)"
    cli read 001LLOOP1;      expect_code 0; expect "= 0 (not enabled)"
    cli read 001MALARM;      expect_code 0; expect "001MALARM = on"
    ;;
writes|writes-tables|writes-points)
    start_sim "$PLANT"
    stations "001:$A"
    case "$scenario" in
        writes) pairs=("001CSPEED -42" "001DSETPT 3.25" "001FDELAY 0.5" "001EMSG two words") ;;
        writes-tables) pairs=("001GLEVELS0002 777" "001HFLOWS0001 -1.5" "001INAMES0001 blower") ;;
        writes-points) pairs=("001ADOOR off" "001BTEMP1 18.5") ;;
    esac
    for pair in "${pairs[@]}"; do
        set -- $pair
        address=$1; shift
        cli write "$address" "$*" --verify
        expect_code 0
        expect "$address = $*"
    done
    ;;
block)
    start_sim "$PLANT"
    stations "001:$A"
    cli block 001GLEVELS0001 -n 4; expect_code 0
    expect "[1] 20"; expect "[4] 50"
    cli block 001HFLOWS0000 -n 3; expect_code 0
    expect "[1] 1.25"; expect "[2] 2"
    cli block 001GLEVELS0004 -n 5; expect_code 1
    expect "ZELOE:Failed to read Block of Table Data. Gate = LEVELS0004"
    ;;
unknown)
    start_sim "$PLANT"
    stations "001:$A"
    cli read 001CNOSUCH; expect_code 1
    expect_count 3 "ZELOE:GateNOSUCH  not defined in Opto Controller!"
    expect_count 0 "Failed to read data"
    cli write 001CNOSUCH 5; expect_code 1
    expect "ZELOE: Failed to write data to PLC. Gate= NOSUCH."
    expect "ZELOE: Error: ^NOSUCH  ."
    ;;
powerup)
    start_sim "[[station]]
address = \"$A\"
power_up = true
[station.integers]
SPEED = 7"
    stations "001:$A"
    cli read 001CSPEED; expect_code 0; expect "001CSPEED = 7"
    grep -q '<- "A\\r"' "$work/sim.log" || fail "no power-up clear reached the controller"
    ;;
restart)
    # The controller drops its first connection right after the power-up clear.
    start_sim "$PLANT" --fault "$A:close-after=1"
    stations "001:$A"
    cli restart 1 --read 001CSPEED; expect_code 0
    expect "001CSPEED = -- no connection or no reply"
    expect "ZelOE: Reconnecting PLC 01, TcpIp address $A"
    expect "001CSPEED = 1200"
    # A station that is switched off: no connection, exit 2; a number the file lacks: refused.
    stations "001:$A" "002:$net.2"
    cli restart 2; expect_code 2; expect "reconnect failed: no connection"
    cli restart 9; expect_code 1; expect "no such station in the station file"
    ;;
silent)
    start_sim "$PLANT" --fault "$A:silent"
    stations "001:$A"
    cli read 001CSPEED; expect_code 2
    expect_count 3 "ZELOE:Failed to send Command to the Controller"
    expect_count 2 "ZELOE:Re-sending command to Controller,Retry"
    expect "ZELOE: Failed to read data from PLC 1!"
    ;;
unreachable)
    # A configured station nobody answers for, next to one that works.
    start_sim "$PLANT"
    stations "001:$A" "002:$net.2"
    cli check; expect_code 0
    expect "station 1 at $A"; expect "station 2 at $net.2"
    cli read 002CSPEED; expect_code 2
    expect "ZelOE: Fail to Connect to PLC 02 ($net.2),"
    expect "ZELOE:Cold Start Powerup Msg to PLC 2 failed!"
    expect "ZelOE: Disconnect PLC 02 ($net.2)"
    ;;
poll)
    start_sim "$PLANT"
    stations "001:$A"
    printf '001CSPEED\n001DSETPT\n001ADOOR\n001INAMES0000\n' > "$work/gates.txt"
    cli poll gates.txt --cycles 2 --interval 10; expect_code 0
    expect "-- cycle 2"; expect_count 2 "pump"
    expect "ZelOE: Disconnect PLC 01 ($A)"
    ;;
tap)
    # The tap relays a whole session unchanged and logs every exchange.
    start_sim "$PLANT"
    T=$net.2
    if [ "$target" = win32 ]; then
        "$here/../../scripts/wine-run" "$target_bin/zeloe.exe" tap --listen "$T" --to "$A" \
            --log "$work/tap.jsonl" --seconds 60 > "$work/tap.out" 2>&1 &
    else
        ${ZELOE_WRAP:-} "$target_bin/zeloe" tap --listen "$T" --to "$A" --log "$work/tap.jsonl" \
            --seconds 60 > "$work/tap.out" 2>&1 &
    fi
    tap_pid=$!
    for _ in $(seq 200); do grep -q 'listening' "$work/tap.out" 2>/dev/null && break; sleep 0.05; done
    grep -q 'listening' "$work/tap.out" || fail "the tap did not start"
    stations "001:$T"
    cli read 001CSPEED; expect_code 0; expect "001CSPEED = 1200"
    cli write 001DSETPT 7.25 --verify; expect_code 0; expect "001DSETPT = 7.25"
    cli block 001GLEVELS0001 -n 4; expect_code 0; expect "[4] 50"
    cli read 001CNOSUCH; expect_code 1
    kill -INT "$tap_pid"; wait "$tap_pid"
    for command in '^SPEED @@ .' '7.25 ^SETPT @!' '^SETPT @@ F.' '5 1 }LEVELS TRange.' \
                   '^NOSUCH @@ .'; do
        grep -qF "\"text\":\"$command\\r\"" "$work/tap.jsonl" || fail "the log lacks $command"
    done
    [ "$(grep -c '"direction":"reply"' "$work/tap.jsonl")" -ge 10 ] || fail "replies missing in the log"
    grep -q '"reply_ms":' "$work/tap.jsonl" || fail "no reply times in the log"
    grep -q '(reply after' "$work/tap.out" || fail "no reply times shown"
    ;;
stats)
    start_sim "$PLANT" --fault "$A:delay=20@SETPT"
    stations "001:$A"
    printf '001CSPEED\n001DSETPT\n001INAMES0000\n' > "$work/gates.txt"
    cli poll gates.txt --cycles 2 --interval 10 --stats --csv "$work/poll.csv"; expect_code 0
    expect "cycle 2 took"; expect "-- totals"
    grep -qE '^001DSETPT +2 +0 +0 +[0-9]{2}\.' <<< "$out" || fail "no reply time of about 20 ms for SETPT"
    lines=$(tr -d '\r' < "$work/poll.csv" | wc -l)
    [ "$lines" = 7 ] || fail "poll.csv has $lines lines, expected a header and 6 rows"
    tr -d '\r' < "$work/poll.csv" | head -1 | sed 's/^\xEF\xBB\xBF//' | grep -qx 'time,cycle,address,result,value' || fail "csv header"
    tr -d '\r' < "$work/poll.csv" | grep -qE '^[0-9T:.-]+Z,2,001INAMES0000,0,pump$' || fail "csv row"
    # With ';' a float has a decimal comma, as a German spreadsheet reads it; the header says
    # so, and rows of other options are never appended below it.
    cli poll gates.txt --cycles 1 --separator ';' --csv "$work/de.csv"; expect_code 0
    tr -d '\r' < "$work/de.csv" | head -1 | sed 's/^\xEF\xBB\xBF//' | grep -qx 'time;cycle;address;result;value (decimal comma)' ||
        fail "the header does not say decimal comma: $(head -1 "$work/de.csv")"
    tr -d '\r' < "$work/de.csv" | grep -qE '^[0-9T:.-]+Z;1;001DSETPT;0;21,5$' || fail "no 21,5 in de.csv"
    cli poll gates.txt --cycles 1 --csv "$work/de.csv"; expect_code 3; expect "was written with other options"
    cli poll gates.txt --cycles 1 --separator ';' --decimal-point --csv "$work/de.csv"; expect_code 3
    [ "$(tr -d '\r' < "$work/de.csv" | wc -l)" = 4 ] || fail "rows were appended under another header"
    ;;
late)
    # One gate 300 ms slower than the time-out, on a controller that works on one command at a
    # time: every value is the gate's own, and the late ones are counted and explained once.
    start_sim "$PLANT" --fault "$A:delay=1300@SETPT"
    stations "001:$A"
    printf '001CSPEED\n001DSETPT\n001INAMES0000\n001CSPEED\n001DSETPT\n' > "$work/gates.txt"
    cli poll gates.txt --cycles 1 --stats; expect_code 0
    [ "$(grep -cE '^001CSPEED +.* 1200$' <<< "$out")" = 2 ] || fail "SPEED is not 1200 twice"
    [ "$(grep -cE '^001DSETPT +.* 21\.5$' <<< "$out")" = 2 ] || fail "SETPT is not 21.5 twice"
    [ "$(grep -cE '^001INAMES0000 +.* pump$' <<< "$out")" = 1 ] || fail "NAMES is not pump"
    totals=$(sed -n '/^-- totals/,$p' <<< "$out")
    [ "$(grep -cE '^001DSETPT +1 +0 +1 +[0-9.]+ +[0-9.]+ +[0-9.]+ +1$' <<< "$totals")" = 2 ] ||
        fail "the totals do not count each late reply of SETPT"
    [ "$(grep -cE '^001CSPEED +1 +0 +0 +[0-9.]+ +[0-9.]+ +[0-9.]+ +0$' <<< "$totals")" = 2 ] ||
        fail "the totals count late replies of SPEED"
    expect_count 1 "001DSETPT answered only after the time-out of 1000 ms"
    expect "raise the time-out to 2000 ms or more"
    ;;
docs)
    # The examples of the documentation, run: the station file and what check says of it,
    # and what DefineGate reports for every example address.
    docs="$here/../../docs"
    block() { awk -v m="<!-- example: $1 -->" '$0==m{f=1;next} f&&/^```text/{g=1;next} g&&/^```/{exit} g' "$2"; }
    block station-file "$docs/station-file.md" > "$work/zelOE01.int"
    block check-output "$docs/station-file.md" > "$work/expected.txt"
    cli check; expect_code 1
    diff <(printf '%s\n' "$out" | grep '^line') "$work/expected.txt" || fail "check differs from station-file.md"
    stations "001:$A"
    rows=$(awk '/<!-- example: gate-addresses -->/{f=1;next} f&&/^\| `/{print} f&&/^$/{exit}' "$docs/gate-addresses.md")
    [ "$(wc -l <<< "$rows")" -ge 15 ] || fail "gate-addresses.md has too few examples"
    while IFS='|' read -r _ address type verdict station kind _; do
        address=$(sed 's/^ *`//; s/` *$//' <<< "$address"); type=$(tr -d ' ' <<< "$type")
        station=$(tr -d ' ' <<< "$station"); kind=$(tr -d ' ' <<< "$kind")
        cli define "$address" --type "$type"
        case "$verdict" in
            *accepted*) expect_code 0; expect "station $station  kind/table $kind " ;;
            *) expect_code 1; expect "station $station "
               expect "$(sed 's/.*refused: //; s/ *$//' <<< "$verdict")" ;;
        esac
    done <<< "$rows"
    # The worked example of simulator.md: the capture, the plant learnt from it, its replay.
    fenced() { awk -v m="<!-- example: $1 -->" '$0==m{f=1;next} f&&/^```/&&!g{g=1;next} g&&/^```/{exit} g' "$2"; }
    fenced capture "$docs/simulator.md" > "$work/capture.jsonl"
    fenced learnt "$docs/simulator.md" > "$work/learnt.expected"
    out=$(cd "$work" && sim --learn capture.jsonl -o learnt.toml 2>&1); code=$?
    expect_code 0
    diff <(tr -d '\r' < "$work/learnt.toml") "$work/learnt.expected" || fail "--learn differs from simulator.md"
    # Replayed on this scenario's own prefix: the documented 127.0.0.31 is shared by every run
    # of this scenario (native, memcheck) and ctest -j may start them together.
    sed "s/127\.0\.0\.3\([12]\)/$net.3\1/g" "$work/capture.jsonl" > "$work/replayed.jsonl"
    start_tool zeloe-sim "$work/replay.log" --replay "$work/replayed.jsonl"
    replay_pid=$tool_pid
    wait_for '^ready' "$work/replay.log" "$replay_pid"
    stations "001:$net.31"
    cli write 001CSPEED -7; expect_code 0
    cli read 001EMSG; expect_code 0; expect "001EMSG = hello"
    stop "$replay_pid"
    tr -d '\r' < "$work/replay.log" | grep -q 'replay: 4 commands answered from the capture, 0 departures' ||
        fail "the replay of the worked example departs: $(cat "$work/replay.log")"
    ;;
cli)
    # What the command-line host itself promises: exit 3 for usage and set-up problems, 0 for
    # --help, a station file checked under its own name, --lib relative to where it started.
    start_sim "$PLANT"
    stations "001:$A"
    cli no-such-command; expect_code 3
    cli read; expect_code 3
    cli --help; expect_code 0
    cli read 01CSPEED --type 4; expect_code 3
    expect "does not begin with a station number 001..255"
    printf '005:%s\n' "$A" > "$work/other.int"
    cli check other.int; expect_code 0
    expect "station 5 at $A"
    expect_count 0 "station 1 at"
    if [ "$target" = native ]; then
        out=$(cd "$target_bin/.." && ./bin/zeloe -C "$work" --lib bin/libzeloe.so read 001CSPEED 2>&1)
    else
        out=$(cd "$target_bin/.." && "$here/../../scripts/wine-run" bin/zeloe.exe -C "$work" \
            --lib bin/zeloe.dll read 001CSPEED 2>&1 | tr -d '\r')
    fi
    code=$?
    printf '%s\n' "$out" | sed 's/^/    /'
    expect_code 0; expect "001CSPEED = 1200"
    ;;
sim)
    # The simulator never claims an address it could not take, and idles while a reply to a
    # client that has gone is still due.
    start_sim "[[station]]
address = \"$A\"
[station.integers]
SPEED = 5
[station.gate_faults.SPEED]
delay_ms = 1500"
    "$native_bin/zeloe-sim" "$work/plant.toml" > "$work/second.log" 2>&1
    second=$?
    [ "$second" = 2 ] || fail "a second simulator on the same address exited $second, expected 2"
    ! grep -q '^ready' "$work/second.log" || fail "the second simulator said ready"
    # A client asks and goes; a second one asks and waits. Until its reply goes out 1.5 s later
    # (the first one's was due meanwhile), the simulator uses no processor.
    ticks() { awk '{ print $14 + $15 }' "/proc/$sim_pid/stat"; }
    exec 3<>"/dev/tcp/$A/2001" && printf '^SPEED @@ .\r' >&3
    wait_for '<- "^SPEED' "$work/sim.log" "$sim_pid"
    exec 3>&-
    exec 4<>"/dev/tcp/$A/2001" && printf '^SPEED @@ .\r' >&4
    for _ in $(seq 400); do
        [ "$(grep -c '<- "^SPEED' "$work/sim.log")" -ge 2 ] && break
        sleep 0.05
    done
    before=$(ticks)
    wait_for ' -> "\\x00\\x005"' "$work/sim.log" "$sim_pid"
    after=$(ticks)
    exec 4>&-
    [ $((after - before)) -lt 30 ] ||
        fail "the simulator used $((after - before)) ticks of CPU while it waited 1.5 s to reply"
    ;;
replay)
    # A run of poll and writes through the tap, against the simulator with faults switched on;
    # the same run against the replay of the capture gives the same results and the same driver
    # messages; a plant learnt from the capture holds the values the run left. (A silent
    # controller in a capture is the replay's unit tests' case: here it would cost 3 s a run.)
    start_sim "${PLANT/SPEED = 1200/SPEED = 1200
JUNK = 5}" --fault "$A:garbage@JUNK" --fault "$A:delay=300@SETPT"
    start_capture
    printf '001CSPEED\n001DSETPT\n001CJUNK\n001CNOSUCH\n001INAMES0000\n' > "$work/gates.txt"
    run_all() {
        : > "$work/$1"
        for args in "poll gates.txt --cycles 1" "write 001CSPEED 77 --verify" \
                    "block 001GLEVELS0001 -n 3"; do
            cli $args
            printf '%s\n%s\nexit %s\n' "\$ zeloe $args" "$out" "$code" >> "$work/$1"
        done
        cli write 001EMSG "two words" --verify
        printf '%s\nexit %s\n' "$out" "$code" >> "$work/$1"
    }
    run_all first.txt
    grep -Eq '001CJUNK +integer variable +-- refused' "$work/first.txt" ||
        fail "the garbled reply went unnoticed"
    grep -q 'ZELOE:GateNOSUCH' "$work/first.txt" || fail "the unknown gate went unnoticed"
    stop "$tap_pid"
    stop "$sim_pid"; sim_pid=
    # Every line of the capture is JSON, for any JSON reader.
    jq -e . "$work/capture.jsonl" > /dev/null || fail "the capture is not JSON lines"
    [ "$(jq -s 'map(select(.direction == "command")) | length' "$work/capture.jsonl")" -ge 15 ] ||
        fail "too few commands in the capture"

    start_tool zeloe-sim "$work/replay.log" --replay "$work/capture.jsonl" --trace
    replay_pid=$tool_pid
    wait_for '^ready' "$work/replay.log" "$replay_pid"
    run_all second.txt
    stop "$replay_pid"
    tr -d '\r' < "$work/replay.log" | grep -q 'replay: [0-9]* commands answered from the capture, 0 departures' ||
        fail "departures in the replay: $(grep -a 'replay:\|departs' "$work/replay.log")"
    diff "$work/first.txt" "$work/second.txt" || fail "the replay gave other results or messages"

    # The plant the capture shows, learnt and served.
    out=$(sim --learn "$work/capture.jsonl" -o "$work/learnt.toml" 2>&1); code=$?
    expect_code 0
    start_sim "$(tr -d '\r' < "$work/learnt.toml" | sed "s/$T/$A/")"
    stations "001:$A"
    printf '001CSPEED\n001EMSG\n001INAMES0000\n' > "$work/learnt.txt"
    cli poll learnt.txt --cycles 1; expect_code 0
    grep -Eq '^ *001CSPEED +integer variable +77$' <<< "$out" || fail "the learnt SPEED"
    grep -Eq '^ *001EMSG +string variable +two words$' <<< "$out" || fail "the learnt MSG"
    grep -Eq '^ *001INAMES0000 +string table +pump$' <<< "$out" || fail "the learnt NAMES"
    ;;
cli-hostile | cli-values)
    # What a careless or hostile user gives the command-line host: refused with exit 3 and the
    # reason, before any connection (cli-hostile); values with blanks, long texts, and what a
    # controller says never reaching the terminal raw (cli-values).
    start_sim "${PLANT/MSG = \"hello\"/MSG = \"hello\"
RED = \"\\u001b[31mred\\u001b[0m\"}"
    stations "001:$A"
    printf '001CSPEED\n' > "$work/gates.txt"
    printf '001CSPEED notanumber\n' > "$work/bad.txt"
    : > "$work/empty.txt"
    if [ "$scenario" = cli-hostile ]; then
    for args in "poll gates.txt --cycles -1" "poll gates.txt --interval -100" \
                "define 001GLEVELS0001 --block -5" "read 001CSPEED --type -7" \
                "read 001CSPEED --station -5" "read 001CSPEED --station 9999" \
                "tap --to $A --seconds -1" "tap --to $A --seconds 1e300" "tap --to $A --seconds inf" \
                "tap --to $A --seconds nan" "tap --to $A --listen $A" "block 001GLEVELS0000 -n 51" \
                "block 001GLEVELS0000 -n 0" "poll bad.txt" "poll empty.txt" "poll ." \
                "read 001CSPEED --type 99" "restart 1 --read 999CSPEED" "reed 001CSPEED" \
                "--timeout-ms -5 read 001CSPEED" "poll gates.txt --separator x"; do
        cli $args; expect_code 3
        [ "$(grep -c 'Connect to PLC' <<< "$out")" = 0 ] || fail "$args connected before refusing"
    done
    cli poll bad.txt; expect "bad.txt:1: \"notanumber\" is no host data type"
    cli poll empty.txt; expect "no gate in the list"
    cli read 001CSPEED --type 99; expect "host data type 99 is none of"
    cli restart 1 --read 999CSPEED; expect "999CSPEED\" does not begin with a station number"
    cli reed 001CSPEED; expect "unknown command \"reed\""
    if [ "$target" = win32 ]; then
        cli bridge gates.txt --mqtt "$A"; expect_code 3; expect "part of the Linux build only"
    fi
    cli tap --to "$A" --listen "$A"; expect "the tap would relay to itself"
    cli read "001CSPEED$(printf '\033')[2J"; expect_code 3; expect "holds a blank, tab, control"
    cli read "001C$(printf 'X%.0s' $(seq 40))"; expect_code 3; expect "more than 32 characters"
    cli define 001GLEVELS0001 --block 51; expect_code 1; expect "at most 50 elements"
    cli block 001GLEVELS0000 -n 3 --type 3; expect_code 0; expect "the driver stored nothing"
    for gate in 001INAMES0000 001CSPEED0000; do
        cli block "$gate" -n 2; expect_code 3; expect "block reads are for integer tables (G) and float tables (H)"
        [ "$(grep -c 'Connect to PLC' <<< "$out")" = 0 ] || fail "block $gate connected before refusing"
    done
    # A host program copied away from its driver names every place it looked, and --lib.
    mkdir -p "$work/lone/tools"
    if [ "$target" = win32 ]; then
        cp "$target_bin/zeloe.exe" "$target_bin/TOLMAR.DLL" "$work/lone/tools/"
        out=$("$here/../../scripts/wine-run" "$work/lone/tools/zeloe.exe" -C "$work" read 001CSPEED 2>&1 | tr -d '\r'); code=$?
    else
        cp "$target_bin/zeloe" "$target_bin/libtolmar.so" "$work/lone/tools/"
        out=$("$work/lone/tools/zeloe" -C "$work" read 001CSPEED 2>&1); code=$?
    fi
    expect_code 3; expect "no driver library found (looked in"; expect "give its place with --lib PATH"
    grep -q "lone.tools.zeloe.dll\|lone/tools/libzeloe.so" <<< "$out" || fail "the program's own folder is not named: $out"
    # The common options after the subcommand too.
    cli read 001CSPEED -q; expect_code 0; expect_count 0 "Connect to PLC"
    cli read 001GLEVELS12; expect_code 1; expect "refused without traffic: a table gate ends in four"
    cli read 001CSPEED --type 3; expect_code 1; expect "pairs with host data type 4, not 3"
    cli --timeout-ms 500 read 001CSPEED; expect_code 0; expect "the driver uses at least 1000 ms"
    cli -i 7 read 007CSPEED; expect_code 2; expect "looked for zelOE07.int in"
    # Outputs never go into what the run reads, nor into a station file.
    cli poll gates.txt --cycles 1 --csv "$work/gates.txt"; expect_code 3; expect "gates.txt: also read in this run"
    cli poll gates.txt --cycles 1 --csv "$work/zelOE01.int"; expect_code 3; expect "also read in this run"
    cli poll gates.txt --cycles 1 --csv "$work/zeloe02.INT"; expect_code 3; expect "a station file of the driver"
    [ "$(cat "$work/gates.txt")" = 001CSPEED ] || fail "the gate list was written to"
    for to in 0.0.0.0 255.255.255.255; do
        cli tap --to "$to" --listen "$net.5" --seconds 1; expect_code 3; expect "names no controller"
    done
    # Stations the driver has no address for are named.
    : > "$work/zelOE05.int"
    cli -i 5 check; expect_code 1; expect "no station the driver connects"
    printf '\n001 %s\n' "$A" > "$work/zelOE06.int"
    cli -i 6 check; expect_code 1; expect "no station the driver connects"
    cli read 004CSPEED; expect_code 2; expect "station 4 is not in zelOE01.int"
    # A '#' inside a word is part of it, not a comment.
    printf '001CSP#EED  # a comment\n' > "$work/hash.txt"
    cli poll hash.txt --cycles 1; expect "001CSP#EED"
    grep -qF '<- "^SP#EED @@ .' "$work/sim.log" || fail "001CSP#EED was not read as written"
    else
    # Numbers with blanks on either side, and texts over 80 characters.
    cli write 001DSETPT " 21.5"; expect_code 0
    cli write 001DSETPT "21.5 " --verify; expect_code 0; expect "verified"
    cli write 001EMSG "$(printf 'x%.0s' $(seq 100))" --verify; expect_code 0
    expect "the driver sends the first 80"; expect "verified (compared as the first 80"
    # Texts go out as Latin-1; a character beyond it, or a text too long to take, is refused.
    cli write 001EMSG "$(printf 'x%.0s' $(seq 5000))"; expect_code 3; expect "at most 255 are taken"
    cli write 001EMSG "Größe" --verify; expect_code 0; expect "verified"
    grep -q 'Gr\\xf6\\xdfe' "$work/sim.log" || fail "the text did not go out as Latin-1"
    cli read 001EMSG; expect_code 0; expect "001EMSG = Größe"
    if [ "$target" = native ]; then
        cli write 001EMSG "Größe€"; expect_code 3; expect "a character beyond Latin-1"
    fi
    # The largest float, as the tools print it, is a value like any other.
    cli write 001DSETPT 3.4028235e38; expect_code 0; expect "result 0 (ok)"
    # A verify that reads back another value fails, and says why for a float.
    cli write 001DSETPT 123456789 --verify; expect_code 4
    expect "differs"; expect 'went out as "1.234568e+008"'
    # A controller's escape sequences are shown, not obeyed.
    cli read 001ERED; expect_code 0; expect '001ERED = \x1b[31mred\x1b[0m'
    ! grep -q "$(printf '\033')" <<< "$out" || fail "an escape byte reached the terminal"
    if [ "$target" = native ]; then
        mkfifo "$work/fifo"
        cli poll "$work/fifo"; expect_code 3; expect "not a regular file"
        cli poll /dev/zero; expect_code 3; expect "not a regular file"
        cli poll gates.txt --cycles 1 --csv "$work/fifo"; expect_code 3; expect "a FIFO or socket"
        cli poll gates.txt --cycles 1 --csv /dev/full; expect_code 3; expect "cannot write /dev/full"
        cli check "$work/fifo"; expect_code 1; expect "not a regular file"
    fi
    # Only the stations a command names are started; --all-stations starts them all.
    stations "001:$A" "002:$net.9" "003:$net.9"
    cli read 001CSPEED; expect_code 0; expect_count 0 "PLC 02"
    cli --all-stations read 001CSPEED; expect_code 0; expect "ZelOE: Fail to Connect to PLC 02"
    fi
    ;;
sim-hostile)
    # The simulator under hostile clients: a long command, an endless line, a client that does
    # not read, one that queues far more than a slow gate answers, a burst of connections. It
    # stays up, keeps its memory, and answers everyone else.
    HOSTILE="${PLANT/SPEED = 1200/SPEED = 1200
BIG = 5
SLOW = 6}"
    start_sim "$HOSTILE" --fault "$A:tail=1048576@BIG" --fault "$A:delay=60000@SLOW"
    stations "001:$A"
    exec 3<>"/dev/tcp/$A/2001"
    head -c 30000 /dev/zero | tr '\0' x >&3
    reply=$(timeout 10 cat <&3 | od -An -v -tx1 | tr -s ' \n' ' ')
    exec 3>&-
    [ "$reply" = " 02 00 63 6f 6d 6d 61 6e 64 20 74 6f 6f 20 6c 6f 6e 67 " ] ||
        fail "no error reply (status 2, command too long) to a long command: $reply"
    grep -q 'a command line longer than 4096 bytes: error reply, connection closed' "$work/sim.log" ||
        fail "the long command is not in the trace"
    # The same for a long line that arrives whole, in one read: the limit does not depend on
    # how the bytes come.
    { printf '^'; head -c 16000 /dev/zero | tr '\0' X; printf ' @@ .\r'; } > "$work/long.cmd"
    exec 3<>"/dev/tcp/$A/2001"
    cat "$work/long.cmd" >&3
    reply=$(timeout 10 cat <&3 | od -An -v -tx1 | tr -s ' \n' ' ')
    exec 3>&-
    [ "$reply" = " 02 00 63 6f 6d 6d 61 6e 64 20 74 6f 6f 20 6c 6f 6e 67 " ] ||
        fail "a 16,000-byte line in one piece was not refused: $(cut -c1-60 <<< "$reply")"
    cli read 001CSPEED; expect_code 0; expect "001CSPEED = 1200"
    # 85 MB without a line end: the simulator closes the connection early instead of keeping it.
    started=$SECONDS
    timeout 30 bash -c "head -c 85000000 /dev/zero | tr '\0' x > /dev/tcp/$A/2001" 2>/dev/null
    [ $((SECONDS - started)) -lt 20 ] || fail "85 MB without a line end took $((SECONDS - started)) s"
    # A reply of a megabyte to a client that reads late arrives whole and in order.
    exec 4<>"/dev/tcp/$A/2001"
    printf '^BIG @@ .\r' >&4
    wait_for ' -> "\\x00\\x005' "$work/sim.log" "$sim_pid"  # sent (or queued) before we read
    got=$(timeout 10 head -c 1048579 <&4 | od -An -v -tx1 | tr -s ' \n' ' ')
    exec 4>&-
    [ "$(wc -w <<< "$got")" = 1048579 ] || fail "the reply of a megabyte arrived as $(wc -w <<< "$got") bytes"
    [ "$(cut -d' ' -f2-4 <<< "$got")" = "00 00 35" ] || fail "the reply does not begin with its status and value"
    # Far more commands than a slow gate answers: closed once its replies pile up.
    timeout 30 bash -c "yes '^SLOW @@ .' | tr '\n' '\r' | head -c 20000000 > /dev/tcp/$A/2001" 2>/dev/null
    grep -q 'replies pile up for this client' "$work/sim.log" || fail "no close for piled-up replies"
    if [ "$target" = native ]; then
        rss=$(awk '/VmHWM/ { print $2 }' "/proc/$sim_pid/status")
        [ "$rss" -lt 200000 ] || fail "the simulator grew to $rss kB"
    fi
    # A burst of connections: every one is taken and answered at once.
    started=$(date +%s%N)
    fds=()
    for _ in $(seq 40); do
        exec {fd}<>"/dev/tcp/$A/2001"; fds+=("$fd"); printf '^SPEED @@ .\r' >&"$fd"
    done
    for fd in "${fds[@]}"; do
        answer=$(timeout 5 head -c 6 <&"$fd" | tr -d '\0'); exec {fd}>&-
        [ "$answer" = 1200 ] || { fail "a client of the burst got \"$answer\""; break; }
    done
    took=$(( ($(date +%s%N) - started) / 1000000 ))
    [ "$took" -lt 3000 ] || fail "40 connections took $took ms"
    cli read 001CSPEED; expect_code 0; expect "001CSPEED = 1200"

    # Plant files, arguments and addresses: exit 2 with the reason on the error stream.
    printf '[[station]]\naddress = "%s"\n[station.integers]\nSPEED = "fast"\n' "$net.7" > "$work/bad.toml"
    out=$(sim "$work/bad.toml" 2>&1 >/dev/null | tr -d '\r'); code=$?
    expect_code 2; expect "bad.toml:4:9: station 1 integers.SPEED: \"fast\" is not an integer"
    out=$(sim "$work/bad.toml" --no-such-option 2>&1 | tr -d '\r'); code=$?; expect_code 2
    printf '[[station]]\naddress = "127.1"\n' > "$work/short.toml"
    out=$(sim "$work/short.toml" 2>&1 >/dev/null | tr -d '\r'); code=$?
    expect_code 2; expect "\"127.1\" is not an IPv4 address"
    printf '[[station]]\naddress = "%s"\n[[station]]\naddress = "%s"\n' "$net.7" "$net.7" > "$work/twice.toml"
    out=$(sim "$work/twice.toml" 2>&1 >/dev/null | tr -d '\r'); code=$?
    expect_code 2; expect "is the address of an earlier station too"
    # A station that listens only later, where another program listens already: exit 2.
    printf '[[station]]\naddress = "%s"\n[station.faults]\nlisten_delay_ms = 300\n' "$A" > "$work/late.toml"
    out=$(sim "$work/late.toml" 2>&1 | tr -d '\r'); code=$?
    expect_code 2; expect "cannot listen on $A:2001"; expect "the address is in use"
    # Inputs: regular files only, their size known before a byte is read, lines bounded.
    out=$(sim "$work" 2>&1 | tr -d '\r'); code=$?
    expect_code 2; expect "a directory, not a file"
    if [ "$target" = native ]; then
        mkfifo "$work/in.fifo"
        out=$(timeout 10 "$native_bin/zeloe-sim" "$work/in.fifo" 2>&1); code=$?
        expect_code 2; expect "not a regular file"
        out=$(timeout 10 "$native_bin/zeloe-sim" --learn "$work/in.fifo" 2>&1); code=$?
        expect_code 2; expect "not a regular file"
    fi
    truncate -s 50G "$work/huge.jsonl"
    out=$(sim --replay "$work/huge.jsonl" 2>&1 | tr -d '\r'); code=$?
    expect_code 2; expect "larger than 268435456 bytes"
    truncate -s 200M "$work/endless.jsonl"
    out=$(sim --replay "$work/endless.jsonl" 2>&1 | tr -d '\r'); code=$?
    expect_code 2; expect "endless.jsonl:1: a line longer than 1048576 bytes"
    rm -f "$work/huge.jsonl" "$work/endless.jsonl"
    # Capture times: a reply too late to wait for, events out of order, a time before the start.
    command_line() { printf '{"t":%s,"connection":1,"listen":"%s","direction":"command","hex":"5e53504545442040402e0d"}\n' "$1" "$A"; }
    reply_line() { printf '{"t":%s,"connection":1,"listen":"%s","direction":"reply","hex":"000031","reply_ms":%s}\n' "$1" "$A" "$2"; }
    for case in "0.1 0.2 1e12|bad.jsonl:2: \"reply_ms\" is not 0..3600000 ms" \
                "0.1 0.2 1e300|bad.jsonl:2: \"reply_ms\" is not 0..3600000 ms" \
                "0.5 0.2 1|bad.jsonl:2: earlier than the line before" \
                "-1 0.2 1|bad.jsonl:1: a negative time"; do
        read -r t1 t2 ms <<< "${case%%|*}"
        { command_line "$t1"; reply_line "$t2" "$ms"; } > "$work/bad.jsonl"
        out=$(sim --replay "$work/bad.jsonl" 2>&1 | tr -d '\r'); code=$?
        expect_code 2; expect "${case#*|}"
    done
    # Outputs: never the capture learnt from, a station file, a FIFO.
    { command_line 0.1; reply_line 0.2 1; } > "$work/cap.jsonl"
    for output in cap.jsonl zelOE01.int; do
        out=$(cd "$work" && sim --learn cap.jsonl -o "$output" 2>&1 | tr -d '\r'); code=$?
        expect_code 3; expect "$output"
    done
    [ "$(wc -l < "$work/cap.jsonl")" = 2 ] || fail "the capture was overwritten"
    if [ "$target" = native ]; then
        out=$(timeout 10 "$native_bin/zeloe-sim" --learn "$work/cap.jsonl" -o "$work/in.fifo" 2>&1); code=$?
        expect_code 3; expect "a FIFO or socket"
    fi
    # What a capture holds that a plant file cannot: said, left out, and the plant loads.
    hex() { od -An -v -tx1 | tr -d ' \n'; }
    exchange() {  # T COMMAND REPLY
        printf '{"t":%s,"connection":1,"listen":"%s","direction":"command","hex":"%s"}\n' "$1" "$A" "$(printf '%b' "$2" | hex)"
        printf '{"t":%s,"connection":1,"listen":"%s","direction":"reply","hex":"%s","reply_ms":1}\n' "$1" "$A" "$(printf '%b' "$3" | hex)"
    }
    long=$(printf 'y%.0s' $(seq 1500))
    { exchange 0.1 "^A'B @@ .\\r" "\\x00\\x0012"
      exchange 0.2 "^\\xe4X @@ .\\r" "\\x00\\x0013"
      exchange 0.3 "*LONG PRINT\$\\r" "\\x00\\x00$long"
      exchange 0.4 "10000 }T TABLE@ .\\r" "\\x00\\x007"
      exchange 0.5 "0 }T TABLE@ .\\r" "\\x00\\x005"
      exchange 0.6 "^GOOD @@ .\\r" "\\x00\\x0042"; } > "$work/odd.jsonl"
    out=$(sim --learn "$work/odd.jsonl" -o "$work/odd.toml" 2>&1 | tr -d '\r'); code=$?
    expect_code 0
    expect "A'B: a name with a '"; expect "\\xe4X: a name with a character outside printable ASCII"
    expect "LONG: a text of more than 1024 bytes"; expect "T: an element outside 0..9999"
    # Loaded, it wants the address the running simulator holds: loading went through.
    out=$(sim "$work/odd.toml" 2>&1 | tr -d '\r'); code=$?
    expect_code 2; expect "cannot listen on $A:2001"
    grep -Eq '^ *T = \[ ?5 ?\]' "$work/odd.toml" || fail "element 0 of T is not 5: $(cat "$work/odd.toml")"
    grep -Eq '^ *GOOD = 42' "$work/odd.toml" || fail "GOOD was not learnt"
    # Fault names: the other spelling is named; a fault for a gate the station lacks is refused.
    out=$(sim "$work/plant.toml" --fault "$A:delay_ms=5" 2>&1 | tr -d '\r'); code=$?
    expect_code 2; expect "the command line names it delay"
    out=$(sim "$work/plant.toml" --fault "$A:silent@SPEDE" 2>&1 | tr -d '\r'); code=$?
    expect_code 2; expect "the station has no gate \"SPEDE\""
    ;;
tap-hostile)
    # The tap between a host and a controller that misbehave: a host limit, hosts that hang up
    # or never read, a controller that holds its handshake; the tap stays up, relays everyone
    # else, and stops within a second when told.
    HOSTILE="${PLANT/SPEED = 1200/SPEED = 1200
BIG = 5}
[[station]]
address = \"$net.3\"
[station.integers]
SPEED = 3
[station.faults]
late_handshake_ms = 8000"
    start_sim "$HOSTILE" --fault "$A:tail=1048576@BIG"
    T=$net.2
    start_tool zeloe "$work/tap.out" tap --listen "$T" --to "$A" --seconds 300
    tap_pid=$tool_pid
    wait_for listening "$work/tap.out" "$tap_pid"
    stations "001:$T"
    # More host connections than the tap takes: refused with a message, the others relayed.
    fds=()
    for _ in $(seq 70); do exec {fd}<>"/dev/tcp/$T/2001"; fds+=("$fd"); done
    wait_for 'refused: 64 host connections are relayed already' "$work/tap.out" "$tap_pid"
    # The 64 relayed ones hang up, and the tap takes note of each before the next host comes.
    closed_before=$(grep -c '#[0-9]* host .*closed$' "$work/tap.out")
    for fd in "${fds[@]}"; do exec {fd}>&-; done
    for _ in $(seq 400); do
        [ $(( $(grep -c '#[0-9]* host .*closed$' "$work/tap.out") - closed_before )) -ge 64 ] && break
        sleep 0.05
    done
    cli read 001CSPEED; expect_code 0; expect "001CSPEED = 1200"
    # Hosts that connect and hang up by the thousand: the tap keeps nothing of them.
    if [ "$target" = native ]; then
        churn() { for _ in $(seq "$1"); do exec {fd}<>"/dev/tcp/$T/2001" && exec {fd}>&-; done; }
        rss() { awk '/VmRSS/ { print $2 }' "/proc/$tap_pid/status"; }
        churn 1000; cli read 001CSPEED; before=$(rss)
        churn 10000; cli read 001CSPEED; expect "001CSPEED = 1200"; after=$(rss)
        [ $((after - before)) -lt 8000 ] ||
            fail "the tap grew from $before kB to $after kB over 10,000 connections"
    fi
    # A host that hangs up while a megabyte of reply is relayed to it.
    closed_before=$(grep -c '#[0-9]* host .*closed$' "$work/tap.out")
    exec 5<>"/dev/tcp/$T/2001"; printf '^BIG @@ .\r' >&5
    wait_for '#[0-9]* <- "\\x00\\x005' "$work/tap.out" "$tap_pid"  # the reply is on its way
    exec 5>&-
    for _ in $(seq 400); do
        [ "$(grep -c '#[0-9]* host .*closed$' "$work/tap.out")" -gt "$closed_before" ] && break
        sleep 0.05
    done
    kill -0 "$tap_pid" 2>/dev/null || fail "the tap died when a host hung up"
    # A host that never reads does not hold the others.
    exec 6<>"/dev/tcp/$T/2001"
    for _ in $(seq 10); do printf '^BIG @@ .\r' >&6; done
    wait_for '#[0-9]* -> "^BIG' "$work/tap.out" "$tap_pid"
    started=$SECONDS
    cli read 001CSPEED; expect_code 0; expect "001CSPEED = 1200"
    [ $((SECONDS - started)) -lt 10 ] || fail "a host that never reads held the others"
    # Told to stop, it stops within a second, whatever its peers do.
    started=$(date +%s%N); stop "$tap_pid"; took=$(( ($(date +%s%N) - started) / 1000000 ))
    exec 6>&-
    [ "$took" -lt 1500 ] || fail "the tap took $took ms to stop"
    # A controller that holds its handshake: --seconds still ends the tap in time.
    start_tool zeloe "$work/held.out" tap --listen "$net.4" --to "$net.3" --seconds 1
    held_pid=$tool_pid
    wait_for listening "$work/held.out" "$held_pid"
    exec 7<>"/dev/tcp/$net.4/2001"
    started=$(date +%s%N); wait "$held_pid"; took=$(( ($(date +%s%N) - started) / 1000000 ))
    exec 7>&-
    [ "$took" -lt 2500 ] || fail "a held handshake kept the tap $took ms past its --seconds"
    ;;
report)
    # A session through the tap with one gate slower than the host's time-out: the report finds
    # the slow gate, the replies later than the time-out and a time-out to use above the delay,
    # and its page renders in a browser at two widths.
    start_sim "${PLANT/SPEED = 1200/SPEED = 1200
SLOW = 7}" --fault "$A:delay=1300@SLOW"
    start_capture
    printf '001CSPEED\n001CSLOW\n001CNOPE\n' > "$work/gates.txt"
    cli poll gates.txt --cycles 2 --interval 100
    stop "$tap_pid"
    cli report "$work/capture.jsonl" -o "$work/report.html"; expect_code 0
    expect "replies later than the time-out in use"; expect "SLOW ("
    expect "gates the controller does not know: NOPE"; expect "slowest gates: SLOW"
    recommended=$(sed -n 's/^plant: time-out to use \([0-9]*\) ms.*/\1/p' <<< "$out")
    [ -n "$recommended" ] && [ "$recommended" -gt 1300 ] ||
        fail "the recommended time-out \"$recommended\" is not above the 1300 ms delay"
    grep -Eq 'of [1-9][0-9]* late replies' <<< "$out" || fail "no late replies found"
    cli report "$work/capture.jsonl" -o "$work/report2.html" --json; expect_code 0
    jq -e '.stations[0].later_than_timeout.SLOW >= 1 and .stations[0].host_timeout_ms > 900' \
        <<< "$out" > /dev/null ||
        fail "the JSON does not show the late replies of SLOW"
    cli report "$work/capture.jsonl" -o "$work/capture.jsonl"; expect_code 3
    if ! command -v chromium > /dev/null; then
        fail "chromium is missing (scripts/setup.sh installs it): the page was not rendered"
    else
        for width in 1280 800; do
            chromium --headless=new --no-sandbox --disable-gpu --hide-scrollbars \
                --user-data-dir="$work/chromium" --window-size="$width,1600" \
                --screenshot="$work/report-$width.png" --enable-logging=stderr --v=0 \
                "file://$work/report.html" > "$work/chromium-$width.log" 2>&1
            [ -s "$work/report-$width.png" ] || { fail "no picture at $width pixels"; continue; }
            shown=$(od -An -tu1 -j16 -N4 "$work/report-$width.png" | awk '{ print $1*16777216 + $2*65536 + $3*256 + $4 }')
            [ "$shown" = "$width" ] || fail "the picture is $shown pixels wide, not $width"
            [ "$(stat -c %s "$work/report-$width.png")" -gt 30000 ] ||
                fail "the page at $width pixels looks blank"
            ! grep -E 'CONSOLE|Uncaught' "$work/chromium-$width.log" ||
                fail "the browser reported errors at $width pixels"
        done
    fi
    ;;
*)
    echo "unknown scenario $scenario"; exit 2 ;;
esac

if [ "$failures" -ne 0 ]; then
    if [ -f "$work/sim.log" ]; then echo "--- simulator log"; cat "$work/sim.log"; fi
    exit 1
fi
echo "scenario $scenario passed"
