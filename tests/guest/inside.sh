# shellcheck shell=dash
# inside.sh CASE: the guest's side of a case, run by its init in /work; what
# the host is to check is left in /work. Lines "@@...@@" on the console tell
# the host where the case stands.
export KT7_BIN=/bin KT7_LOCK_DIR=/tmp/lock
mkdir -p "$KT7_LOCK_DIR"
adapter_serial=KT7A1

tell_host() {
    echo "@@$*@@" >/dev/console
}

# wait_for PATH TENTHS: until PATH exists, at most TENTHS tenths of a second.
wait_for() {
    tries=0
    while [ ! -e "$1" ]; do
        tries=$((tries + 1))
        [ "$tries" -le "$2" ] || return 1
        sleep 0.1
    done
}

# kt7_step NAME ARGS...: NAME.out, NAME.err, NAME.rc
kt7_step() {
    name=$1
    shift
    kt7 "$@" </dev/null >"$name.out" 2>"$name.err"
    echo $? >"$name.rc"
}

case_transfers() {
    wait_for /dev/ttyUSB0 100 || echo "no ttyUSB0" >&2
    kt7_step ports ports
    kt7_step ports-json ports --json
    sh /day.sh ttyS1 day-ttyS1
    # The adapter's latency timer as a real FT232 starts (QEMU's starts at 0),
    # looked at while the tools have the port open, and after.
    latency=/sys/bus/usb-serial/devices/ttyUSB0/latency_timer
    echo 16 >"$latency"
    sh -c "while :; do cat $latency; sleep 0.2; done" >latency-during.txt &
    sampler=$!
    sh /day.sh ttyUSB0 day-ttyUSB0
    kill "$sampler"
    cat "$latency" >latency-after.txt
    doctor_cases
}

# kt7 doctor on the real sysfs: the adapter as it is, by its serial number,
# mended by --fix, and a port this user may not use.
doctor_cases() {
    kt7_step doctor doctor ttyUSB0
    kt7_step doctor-json doctor "usb:$adapter_serial" --json
    kt7_step doctor-fix doctor ttyUSB0 --fix
    cat "$latency" >latency-fixed.txt
    echo 16 >"$latency"
    su -s /bin/sh tech -c "kt7 doctor ttyS1" </dev/null >doctor-user.out 2>&1
    echo $? >doctor-user.rc
}

# The adapter unplugged while kt7 writes, and plugged in again while the old
# node is still held open, so that it comes back under the next name.
case_unplug() {
    wait_for /dev/ttyUSB0 100 || echo "no ttyUSB0" >&2
    stty -F /dev/ttyUSB0 clocal
    sh -c 'exec 3</dev/ttyUSB0; exec sleep 200' &
    holder=$!
    wait_for "/proc/$holder/fd/3" 50
    echo "$holder" >"$KT7_LOCK_DIR/LCK..ttyUSB0"
    kt7_step doctor-held doctor ttyUSB0
    rm "$KT7_LOCK_DIR/LCK..ttyUSB0"
    tell_host "write-starting"
    kt7_step write write ttyUSB0 changed.txt --yes --backup backup.txt
    tell_host "plug-in-again"
    wait_for /dev/ttyUSB1 300 || echo "no ttyUSB1" >&2
    ls /dev/ttyUSB* >nodes.txt
    kt7_step ports-after ports
    kt7_step read-by-serial read "usb:$adapter_serial" -o by-serial.txt
    kt7_step read-by-id read "/dev/serial/by-id/usb-QEMU_QEMU_USB_SERIAL_$adapter_serial-if00-port0" -o by-id.txt
    kill "$holder"
}

"case_$1"
