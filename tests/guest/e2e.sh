#!/usr/bin/env bash
# The tools in a QEMU guest, through the Linux kernel's own 8250 and ftdi_sio
# drivers, each line served by a kt7-sim on the host.
#   e2e.sh CASE   (see the case functions below)
guest_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$guest_dir/../lib/e2e.sh"
source "$guest_dir/guest.sh"

export KT7_LOCK_DIR=$work/lock
mkdir -p "$KT7_LOCK_DIR"
controller=$expected/session-nvram-before.txt
sim_pids=()
cleanup() {
    guest_stop
    local pid
    for pid in "${sim_pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
    done
    [ -n "${KT7_KEEP_WORK:-}" ] && echo "kept $work" >&2 || rm -rf "$work"
}

show_context() {
    tail -20 "$work/console.log" "$work/qemu.out" "$work"/line-*.sim-out 2>/dev/null
}

# serve_line NAME [kt7-sim OPTIONS...]: ./line-NAME, a controller holding
# $controller, its memory in NAME.nvram, the bytes it got in NAME.trace and the
# line settings it saw in NAME.line.
serve_line() {
    local name=$1
    shift
    cp "$controller" "$name.nvram"
    start_sim "./line-$name" --nvram "$work/$name.nvram" --trace "$work/$name.trace" \
        --line-log "$work/$name.line" "$@" || stop_test "no kt7-sim for $name"
    sim_pids+=("$SIM_PID")
}

# A file that differs from the controller in slots 6, 12 and 40 (changed.txt),
# the controller as it was (before.txt).
make_files() {
    awk 'NR==7 {sub(/^ *[0-9-]+/, sprintf("%5d", $1 + 5))}
         NR==13 {sub(/^ *[0-9-]+/, sprintf("%5d", $1 + 1))}
         NR==41 {sub(/^ *[0-9-]+/, sprintf("%5d", 77))} {printf "%s\n", $0}' RS='\r\n' "$controller" |
        sed 's/$/\r/' >changed.txt
    cp "$controller" before.txt
}

# The guest's words on PORT, its port and folder made @PORT@ and @DAY@, the
# handle number (which descriptors the test runner left open) blanked out.
guest_words() {
    sed -e "s|/dev/$2|@PORT@|g; s|day-$2/|@DAY@/|g; s|$2|@PORT@|g" "$1" | blank_handle /dev/stdin
}

# The pseudo-terminal's words in the same form.
pty_words() {
    sed -e 's|\.\./line-pty|@PORT@|g; s|\./line-pty|@PORT@|g; s|pty/|@DAY@/|g' "$1" | blank_handle /dev/stdin
}

# same_day PORT: the guest's day on PORT came out as the pseudo-terminal's.
same_day() {
    local port=$1 day=guest/day-$1 file
    for file in read.txt backup.txt saved.txt read.rc verify.rc write.rc verify-after.rc nvservice.rc; do
        expect_same_bytes "$port: $file as on the pseudo-terminal" "pty/$file" "$day/$file"
    done
    for file in read.out verify.out write.out write.err verify-after.out nvservice.out kt7.log; do
        pty_words "pty/$file" >"pty/$file.plain"
        guest_words "$day/$file" "$port" >"$day/$file.plain"
        expect_same_bytes "$port: $file as on the pseudo-terminal" "pty/$file.plain" "$day/$file.plain"
    done
    # kt7 doctor's reads come after the day's.
    head -c "$(stat -c %s pty.trace)" "$port.trace" >"$port.day.trace"
    expect_same_bytes "$port: the wire bytes as on the pseudo-terminal" pty.trace "$port.day.trace"
}

# The line the guest's driver set, as the simulator saw it: 1200 8N1 set
# after another setting (QEMU opens the line at 115200, the driver at 9600);
# the pseudo-terminal itself starts at 1200.
line_set_by_driver() {
    local port=$1 name=$2
    check "$port: the simulator saw 1200 8N1 set through the driver" \
        [ -n "$(sed -n '2,$ {/^1200 8N1$/p}' "$name.line")" ]
}

case_transfers() {
    make_files
    serve_line pty
    serve_line ttyS1
    serve_line adapter
    KT7_BIN=$KT7_BIN sh "$guest_dir/day.sh" ./line-pty pty ../line-pty &
    local pty_day=$!
    guest_boot transfers changed.txt before.txt
    guest_finish 280
    wait "$pty_day"
    check "the case ran in the guest" [ "$(cat guest/inside.rc)" = 0 ]
    cp adapter.trace ttyUSB0.trace
    same_day ttyS1
    same_day ttyUSB0
    line_set_by_driver ttyS1 ttyS1
    line_set_by_driver ttyUSB0 adapter
    contains "ports: ttyUSB0 with its driver, ids and serial" guest/ports.out \
        "/dev/ttyUSB0  driver ftdi_sio  usb 0403:6001"
    contains "ports: the adapter's serial number" guest/ports.out "serial $guest_adapter_serial"
    contains "ports: ttyS1" guest/ports.out "/dev/ttyS1  driver serial\n"
    check "low latency: the adapter's latency timer at 1 ms while the port is open" grep -qx 1 guest/latency-during.txt
    check "low latency: back at 16 ms after" [ "$(cat guest/latency-after.txt)" = 16 ]
    doctor_checks
    echo "guest: up after $(sed -n 's/.*@@guest-up \([0-9.]*\)@@.*/\1/p' console.log) s, the case in ${guest_seconds} s"
}

# rc_of NAME: the exit code the guest left for step NAME.
rc_of() {
    cat "guest/$1.rc"
}

doctor_checks() {
    check "doctor: exit 1 for the slow latency timer" [ "$(rc_of doctor)" = 1 ]
    contains "doctor: the adapter's driver, ids and name" guest/doctor.out \
        "  ok    driver: ftdi_sio, usb 0403:6001 \"QEMU USB SERIAL\", serial $guest_adapter_serial"
    contains "doctor: the latency timer and its cost" guest/doctor.out \
        "  FIX   latency timer: 16 ms: a Read of 64 slots waits up to 1.0 s on it"
    contains "doctor: the udev rule for good" guest/doctor.out 'DRIVER=="ftdi_sio", ATTR{latency_timer}="1"'
    contains "doctor: a timed round trip" guest/doctor.out "  ok    round trip: 4 of 4 slot reads answered"
    contains "doctor: nobody holds it" guest/doctor.out "  ok    held by: nobody"
    if python3 - guest/doctor-json.out <<'CHECK'; then
import json, sys
port = json.load(open(sys.argv[1]))["ports"][0]
names = [c["check"] for c in port["checks"]]
assert port["device"] == "/dev/ttyUSB0", port
assert names == ["device", "driver", "permissions", "held by", "ModemManager", "latency timer", "round trip"], names
CHECK
        pass "doctor --json: the adapter by its serial number, the checks in order"
    else
        count_failure "doctor --json: the adapter by its serial number, the checks in order"
    fi
    check "doctor --fix: all well after, exit 0" [ "$(rc_of doctor-fix)" = 0 ]
    check "doctor --fix: the latency timer at 1" [ "$(cat guest/latency-fixed.txt)" = 1 ]
    check "doctor as a user without rights: exit 1" [ "$(rc_of doctor-user)" = 1 ]
    contains "doctor: a port the user may not use, with the command that mends it" guest/doctor-user.out \
        "  FIX   permissions: crw------- root root; tech may not read and write it, not in the group root
        sudo usermod -aG root tech, then log out and in"
}

# The bench page, started on usb:SERIAL, across an unplug and a re-plug.
page_checks() {
    contains "page: a Read before the unplug" guest/page-read-before.json '"ok":true'
    contains "page: the adapter came back under a third name" guest/nodes-page.txt "/dev/ttyUSB2"
    contains "page: the next Read after the re-plug finds the adapter" guest/page-read-after.json '"ok":true'
    if python3 - guest/page-read-after-state.json adapter.nvram guest/page-history.out <<'CHECK'; then
import json, sys
state = json.load(open(sys.argv[1]))
nvram = [int(line.split()[0]) for line in open(sys.argv[2], newline="").read().split("\r\n") if line.strip()]
table = [slot["controller"]["value"] for slot in state["slots"]]
assert table == nvram[:64], (table, nvram[:64])
identities = [record["port_identity"] for record in json.load(open(sys.argv[3]))["records"]]
assert identities == ["usb:KT7A1", "usb:KT7A1"], identities
CHECK
        pass "page: the table after the re-plug is the controller's, both Reads recorded as usb:$guest_adapter_serial"
    else
        count_failure "page: the table after the re-plug is the controller's, both Reads recorded as usb:$guest_adapter_serial"
    fi
}

# trace_has_write NAME: the controller got a write command.
trace_has_write() {
    grep -qa W "$1.trace" 2>/dev/null
}

case_unplug() {
    make_files
    serve_line adapter --ack-delay 400
    serve_line ttyS1
    guest_boot unplug changed.txt
    guest_wait_for "@@write-starting@@" 120
    poll_until 60 trace_has_write adapter || stop_test "kt7 sent no write"
    guest_qmp device_del '{"id": "adapter"}' || stop_test "QEMU did not unplug the adapter"
    guest_wait_for "@@plug-in-again@@" 120
    guest_qmp device_add "{$(echo "$guest_adapter,id=adapter-again" |
        sed -E 's/([^=,]+)=([^,]+)/"\1": "\2"/g')}" || stop_test "QEMU did not plug the adapter in"
    guest_wait_for "@@page-unplug@@" 120
    guest_qmp device_del '{"id": "adapter-again"}' || stop_test "QEMU did not unplug the adapter again"
    guest_wait_for "@@page-plug-in@@" 60
    guest_qmp device_add "{$(echo "$guest_adapter,id=adapter-third" |
        sed -E 's/([^=,]+)=([^,]+)/"\1": "\2"/g')}" || stop_test "QEMU did not plug the adapter in again"
    guest_finish 240
    check "the case ran in the guest" [ "$(cat guest/inside.rc)" = 0 ]
    check "unplugged mid-write: exit 4" [ "$(cat guest/write.rc)" = 4 ]
    contains "unplugged: the backup named" guest/write.err "the backup is backup.txt"
    contains "unplugged: the adapter went away" guest/write.err "the adapter /dev/ttyUSB0 went away"
    contains "unplugged: the restore command names the adapter by its serial number" guest/write.err \
        "to put it back: kt7 write usb:$guest_adapter_serial backup.txt --all --yes"
    contains "plugged in again under the next name" guest/nodes.txt "/dev/ttyUSB1"
    contains "ports: the adapter under its new name, with udev's name made from sysfs" guest/ports-after.out \
        "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_$guest_adapter_serial-if00-port0  (no link"
    contains "doctor: who holds the port, by lock file and open descriptor" guest/doctor-held.out \
        "  FIX   held by: sleep (pid"
    contains "doctor: the lock file named" guest/doctor-held.out "lock file /tmp/lock/LCK..ttyUSB0"
    contains "doctor: the open descriptor named" guest/doctor-held.out "has it open"
    check "kt7 finds the adapter by its serial number" [ "$(cat guest/read-by-serial.rc)" = 0 ]
    check "kt7 finds the adapter by its by-id name, without udev" [ "$(cat guest/read-by-id.rc)" = 0 ]
    expect_same_bytes "what it read by its serial number is the controller" adapter.nvram guest/by-serial.txt
    page_checks
    echo "guest: the case in ${guest_seconds} s"
}

# Line breaks through QEMU's 16550 and the guest's 8250 driver, sent by a
# relay between the line and a kt7-sim: two slots' replies are hit.
case_line_errors() {
    serve_line ttyS1
    serve_line adapter
    serve_line breaks
    python3 "$guest_dir/break_relay.py" "$(readlink line-breaks)" "$work/breaks.sock" 40,400 >relay.out 2>&1 &
    sim_pids+=($!)
    guest_extra_lines=(-chardev "socket,id=break-line,path=$work/breaks.sock,server=on,wait=on,telnet=on"
        -serial chardev:break-line)
    guest_boot line_errors
    guest_finish 240
    check "the case ran in the guest" [ "$(cat guest/inside.rc)" = 0 ]
    check "breaks on the line: the read still ends well, exit 0" [ "$(cat guest/break-read.rc)" = 0 ]
    expect_same_bytes "breaks on the line: what it read is the controller" breaks.nvram guest/break-read.txt
    check "breaks on the line: two tries failed on a break and were read again" \
        [ "$(tr -d '\r' <guest/break.log | grep -c ' line error: break$')" = 2 ]
    echo "guest: the case in ${guest_seconds} s"
}

"case_$1"
finish_checks
