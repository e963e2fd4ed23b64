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
    page_after_replug
    kill "$holder"
}

# The bench page holds the adapter by its serial number while it is unplugged
# and plugged in again; with ttyUSB0 and ttyUSB1 both still held, it comes
# back as ttyUSB2, and the page's next Read is to find it there.
page_after_replug() {
    ip link set lo up
    KT7_RECORD=/work/page.sqlite kt7 serve "usb:$adapter_serial" --listen 127.0.0.1:8017 \
        </dev/null >serve.out 2>serve.err &
    server=$!
    tries=0
    until grep -q "^API clients send the header" serve.out 2>/dev/null || [ "$tries" -gt 100 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    token=$(sed -n 's/^API clients send the header X-KT7-Token: //p' serve.out)
    page_read page-read-before
    tell_host "page-unplug"
    tries=0
    while [ -e /dev/ttyUSB1 ] && [ "$tries" -le 300 ]; do
        tries=$((tries + 1))
        sleep 0.1
    done
    tell_host "page-plug-in"
    wait_for /dev/ttyUSB2 300 || echo "no ttyUSB2" >&2
    ls /dev/ttyUSB* >nodes-page.txt
    page_read page-read-after
    kill "$server"
    wait "$server"
    kt7_step page-history history --json --record /work/page.sqlite
}

# page_read NAME: the page's Read, its answer in NAME.json, the table after it in NAME-state.json.
page_read() {
    page=http://127.0.0.1:8017
    wget -q -O "$1-version.json" --header "X-KT7-Token: $token" "$page/api/state"
    version=$(sed -n 's/.*"version":\([0-9]*\).*/\1/p' "$1-version.json")
    wget -q -O "$1.json" --header "X-KT7-Token: $token" --header "X-KT7-Version: $version" \
        --post-data "" "$page/api/read"
    wget -q -O "$1-state.json" --header "X-KT7-Token: $token" "$page/api/state"
}

# A read over the guest's third 16550 while the host sends it line breaks:
# the driver marks them, and each garbled try is read again.
case_line_errors() {
    kt7_step break-read read ttyS2 -o break-read.txt --log break.log
}

"case_$1"
