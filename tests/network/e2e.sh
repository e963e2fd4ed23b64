#!/usr/bin/env bash
# kt7 through a serial device server: Debian's ser2net on loopback in front of
# kt7-sim on a pseudo-terminal, reached as rfc2217:// and as tcp://.
#   e2e.sh CASE   (see the case functions below)
network_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$network_tests/../lib/e2e.sh"
source "$network_tests/../lib/ser2net.sh"

command -v ser2net >/dev/null || stop_test "ser2net is not installed (Debian package ser2net)"
export KT7_LOCK_DIR=$work/lock
mkdir -p "$KT7_LOCK_DIR"
controller=$expected/session-nvram-before.txt
local_port=./ttyKT7
cleanup() {
    stop_ser2net KILL
    stop_sim
    [ -n "${silent_pid:-}" ] && kill "$silent_pid" 2>/dev/null
    rm -rf "$work"
}

show_context() {
    tail -5 "$work/ser2net.out" "$work"/*.err 2>/dev/null
}

# serve [LINE] [kt7-sim OPTIONS...]: a fresh controller holding $controller
# (memory in nvram.txt, wire bytes in trace.bin) and ser2net in front of it,
# opening the device at LINE (default 9600n81, so that only RFC 2217 makes it 1200).
serve() {
    local line=${1:-9600n81}
    shift || true
    stop_ser2net
    stop_sim
    cp "$controller" nvram.txt
    rm -f trace.bin
    start_sim "$local_port" --nvram "$work/nvram.txt" --trace "$work/trace.bin" "$@" || stop_test "no kt7-sim"
    start_ser2net "$work" "$(readlink "$local_port")" "$line" || stop_test "no ser2net"
    rfc2217=rfc2217://127.0.0.1:$S2N_RFC2217
    raw=tcp://127.0.0.1:$S2N_RAW
}

# run_kt7 NAME ARGS...: kt7 without a terminal; NAME.out, NAME.err, NAME.rc,
# NAME.seconds. After a network run it waits until ser2net let the device
# go, as the next run may come through the other accepter.
run_kt7() {
    local name=$1 status=0 started=$SECONDS
    shift
    timeout 300 "$KT7_BIN/kt7" "$@" </dev/null >"$name.out" 2>"$name.err" || status=$?
    echo "$status" >"$name.rc"
    echo $((SECONDS - started)) >"$name.seconds"
    poll_until 20 ser2net_idle || count_failure "$name: ser2net still holds the device"
}

rc_is() {
    check "$1: exit $2 (got $(cat "$1.rc"))" [ "$(cat "$1.rc")" = "$2" ]
}

# A file that differs from the controller in slots 6, 12 and 40.
make_changed_file() {
    awk 'NR==7 {sub(/^ *[0-9-]+/, sprintf("%5d", $1 + 5))}
         NR==13 {sub(/^ *[0-9-]+/, sprintf("%5d", $1 + 1))}
         NR==41 {sub(/^ *[0-9-]+/, sprintf("%5d", 77))} {printf "%s\n", $0}' RS='\r\n' "$controller" |
        sed 's/$/\r/' >changed.txt
}

# The same day's work on one port: what kt7 printed, its exit codes, the
# bytes the controller got and what it holds afterwards, into folder LABEL.
day_of_work() {
    local label=$1 port=$2
    mkdir -p "$label"
    run_kt7 "$label/read" read "$port" -o "$label/read.txt"
    run_kt7 "$label/get" get "$port" 0 21 63
    run_kt7 "$label/verify-same" verify "$port" "$controller"
    run_kt7 "$label/verify-changed" verify "$port" changed.txt
    run_kt7 "$label/write" write "$port" changed.txt --yes --backup "$label/backup.txt"
    run_kt7 "$label/set" set "$port" 21=5 63=12 --yes
    run_kt7 "$label/show" show "$port"
    for step in read get verify-same verify-changed write set show; do
        cat "$label/$step.rc"
    done >"$label/exits"
    cp trace.bin "$label/trace.bin"
    cp nvram.txt "$label/nvram.txt"
}

# compare_with_local "VIA..." [kt7-sim OPTIONS...]: the day's work on the
# local line, then through each way named (rfc2217, raw), against a fresh
# controller each time; everything but the port's name must be the same.
compare_with_local() {
    local ways=$1
    shift
    make_changed_file
    serve 9600n81 "$@"
    day_of_work local "$local_port"
    check "local: every step ended 0 but the differing verify (1)" [ "$(tr '\n' ' ' <local/exits)" = "0 0 0 1 0 0 0 " ]
    expect_same_bytes "local: the read is the controller" "$controller" local/read.txt
    for via in $ways; do
        serve 9600n81 "$@"
        day_of_work "$via" "${!via}"
        expect_same_bytes "$via: the same exits" local/exits "$via/exits"
        for file in verify-same.out verify-changed.out; do
            sed -i "s|port:${!via}|port:$local_port|" "$via/$file"  # the one place the port is named
        done
        for file in read.txt backup.txt get.out verify-same.out verify-changed.out show.out; do
            expect_same_bytes "$via: $file as on the local line" "local/$file" "$via/$file"
        done
        expect_same_bytes "$via: the controller got the same bytes" local/trace.bin "$via/trace.bin"
        expect_same_bytes "$via: the controller holds the same" local/nvram.txt "$via/nvram.txt"
    done
}

case_same_as_local() {  # 600 s
    compare_with_local "rfc2217 raw"
}

case_adapter_latency() {  # 900 s
    # The controller's replies reach the server in a USB adapter's packets
    # (16 ms apart, give or take half), paced like the real line.
    compare_with_local rfc2217 --baud 1200 --latency 16:0.5
}

# line_during READ_NAME PORT: the pseudo-terminal's line settings once kt7's
# read has sent its first command, while the server holds the device.
line_during() {
    local before
    # shellcheck disable=SC2034  # read in the polled condition below
    before=$(stat -c %s trace.bin 2>/dev/null || echo 0)
    "$KT7_BIN/kt7" read "$2" -o /dev/null </dev/null >"$1.out" 2>"$1.err" &
    local pid=$!
    # shellcheck disable=SC2016  # expanded by eval, when polled
    poll_until 30 eval '[ "$(stat -c %s trace.bin 2>/dev/null || echo 0)" -gt "$before" ]' ||
        count_failure "$1: no command reached the controller"
    python3 "$network_tests/pty_line.py" "$(readlink "$local_port")" >"$1.line"
    wait "$pid"
    echo $? >"$1.rc"
    poll_until 20 ser2net_idle
}

case_line_settings() {
    # The server opens the device at 9600 baud, 2 stop bits, hardware flow
    # control; over RFC 2217 kt7 sets 1200 8N1 without. Raw TCP leaves the
    # server's settings as they are. (A Linux pseudo-terminal holds every line
    # at 8 bits without parity, so those two cannot show here; the Telnet
    # unit cases hold their requests and the open checks the server's answers.)
    serve 9600n82,rtscts --baud 1200
    line_during raw "$raw"
    check "raw TCP: the server's line stands ($(cat raw.line))" [ "$(cat raw.line)" = "9600 8N2 rtscts" ]
    line_during rfc2217 "$rfc2217"
    check "RFC 2217: the line is 1200 8N1 ($(cat rfc2217.line))" [ "$(cat rfc2217.line)" = "1200 8N1 noflow" ]
    rc_is rfc2217 0
}

case_dropped() {
    # The server goes away in the middle of a write: the write stops as on an
    # unplugged adapter, names its backup, and says the connection was lost
    # (--raw: every slot changes, the choice slots to codes they do not name).
    serve 9600n81 --baud 1200
    awk '{sub(/^ *[0-9-]+/, sprintf("%5d", NR + 100))} {printf "%s\n", $0}' RS='\r\n' "$controller" |
        sed 's/$/\r/' >all-changed.txt
    "$KT7_BIN/kt7" write "$rfc2217" all-changed.txt --raw --yes --backup backup.txt </dev/null >write.out 2>write.err &
    local pid=$! status=0
    poll_until 60 test -s backup.txt || count_failure "no backup was saved"
    # shellcheck disable=SC2016  # expanded by eval, when polled
    poll_until 30 eval '[ "$(tr "\r" "\n" <trace.bin | grep -ac "^W")" -ge 3 ]' || count_failure "no writes began"
    stop_ser2net KILL
    local killed=$SECONDS
    wait "$pid" || status=$?
    check "the write ended within 30 s of the drop ($((SECONDS - killed)) s)" [ $((SECONDS - killed)) -le 30 ]
    check "exit 4 (got $status)" [ "$status" = 4 ]
    contains "the stopped write is said as a lost line" write.err "the line to the controller was lost at slot"
    contains "the backup is named" write.err "the backup is backup.txt"
    contains "the lost connection is said" write.err "the connection to 127.0.0.1:$S2N_RFC2217 was lost"
    expect_same_bytes "the backup is the controller before the write" "$controller" backup.txt
    sed "s/^/    /" write.err
}

case_silent_server() {
    # A server that accepts and never answers: RFC 2217 gives up at the open,
    # raw TCP finds a controller that does not answer; both within bounds.
    python3 "$network_tests/silent_server.py" silent.port &
    silent_pid=$!
    poll_until 20 test -s silent.port || stop_test "no silent server"
    local silent
    silent=$(cat silent.port)
    run_kt7 rfc2217 get "rfc2217://127.0.0.1:$silent" 0
    rc_is rfc2217 3
    contains "RFC 2217: the open says the line was not confirmed" rfc2217.err "did not confirm 1200 baud 8N1 within 5 s"
    check "RFC 2217: ended within 30 s ($(cat rfc2217.seconds) s)" [ "$(cat rfc2217.seconds)" -le 30 ]
    run_kt7 raw read "tcp://127.0.0.1:$silent"
    rc_is raw 4
    contains "raw TCP: slot 0 did not answer" raw.err "slot 0 (Motor1: Perioden pro Umdrehung) did not answer"
    check "raw TCP: ended within 90 s ($(cat raw.seconds) s)" [ "$(cat raw.seconds)" -le 90 ]
}

case_names() {
    # Each way a network port fails to open, in words, exit 3, at once; a
    # named port probed; a URL taken as a port by show.
    serve
    local closed
    closed=$(free_port)
    local row=0 status name words
    while IFS='|' read -r name words; do
        [ -z "$name" ] && continue
        row=$((row + 1))
        run_kt7 "open-$row" read "$name"
        rc_is "open-$row" 3
        contains "$name: $words" "open-$row.err" "$words"
        check "$name: ended within 20 s" [ "$(cat "open-$row.seconds")" -le 20 ]
    done <<ROWS
rfc2217://127.0.0.1:$closed|cannot open port rfc2217://127.0.0.1:$closed: 127.0.0.1:$closed refused the connection
tcp://127.0.0.1:$closed|refused the connection
rfc2217://kt7-no-such-host.invalid:4000|the name kt7-no-such-host.invalid does not resolve
rfc2217://127.0.0.1|127.0.0.1 is no HOST:PORT
tcp://127.0.0.1:$closed/x|is no HOST:PORT
telnet://127.0.0.1:$closed|telnet:// names no kind of port: a serial device server's port is rfc2217://HOST:PORT or tcp://HOST:PORT
ROWS
    run_kt7 ports ports --probe "$rfc2217" "tcp://127.0.0.1:$closed"
    rc_is ports 0
    contains "ports --probe: the server's port answers" ports.out "$rfc2217  [KT7]"
    contains "ports --probe: the closed one did not open" ports.out "tcp://127.0.0.1:$closed  [not opened]"
    run_kt7 show show "$raw"
    rc_is show 0
    contains "show takes a URL as a port" show.out "Motor1: Perioden pro Umdrehung"
    # A second client while the first holds the line: ser2net's refusal in its own words.
    serve 9600n81 --baud 1200
    "$KT7_BIN/kt7" read "$rfc2217" -o /dev/null </dev/null >first.out 2>first.err &
    local first=$!
    poll_until 30 test -s trace.bin
    # Over RFC 2217 the server's words may be lost to the reset of a
    # connection that had sent its handshake; a raw port has sent nothing.
    local via words
    for via in rfc2217 raw; do
        timeout 60 "$KT7_BIN/kt7" get "${!via}" 0 </dev/null >"second-$via.out" 2>"second-$via.err"
        echo $? >"second-$via.rc"
        rc_is "second-$via" 3
        words="in use by another client"
        [ "$via" = raw ] && words="127.0.0.1:$S2N_RAW is in use by another client (it said: Port's device already in use)"
        contains "$via: a busy server port is said so" "second-$via.err" "$words"
    done
    wait "$first"
}

case_delayed() {
    # A network that holds every chunk back 40 ms give or take 20 ms, both
    # ways, in front of a controller paced like the real line: the same
    # values as on the local line.
    serve 9600n81 --baud 1200
    run_kt7 local read "$local_port" -o local.txt
    python3 "$network_tests/delay_proxy.py" proxy.port "$S2N_RFC2217" 40 20 &
    silent_pid=$!
    poll_until 20 test -s proxy.port || stop_test "no delaying proxy"
    local delayed
    delayed=rfc2217://127.0.0.1:$(cat proxy.port)
    run_kt7 read read "$delayed" -o read.txt
    rc_is read 0
    expect_same_bytes "read through the delaying network: the local line's file" local.txt read.txt
    run_kt7 get get "$delayed" 0 1 2 21 63
    run_kt7 local-get get "$local_port" 0 1 2 21 63
    rc_is get 0
    expect_same_bytes "get through the delaying network: as on the local line" local-get.out get.out
    run_kt7 verify verify "$delayed" local.txt
    rc_is verify 0
}

case_bench_page() {
    serve
    check "the bench page reads and verifies through RFC 2217, and connects again after a lost server" \
        python3 "$network_tests/bench_page.py" "$work" "$rfc2217" "$controller" "$S2N_PID"
}

case_programs_apart() {  # 60 s
    # Only kt7 reaches a network: the menu tools keep their port rules and do
    # not link the network backend at all.
    local program
    # shellcheck disable=SC2016  # expanded by eval
    check "kt7 holds the network backend" eval 'nm -C "$KT7_BIN/kt7" | grep -q openNetworkSerialPort'
    for program in nvservice nvservice-dos; do
        # shellcheck disable=SC2016  # expanded by eval
        check "$program holds no network code" \
            eval '! nm -C "$KT7_BIN/$program" | grep -qE "openNetworkSerialPort|takeTelnetBytes|connectTcp"'
    done
}

"case_$1"
finish_checks
