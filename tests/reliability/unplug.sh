#!/usr/bin/env bash
# The controller unplugged in the middle of Read NVRAM: kt7-sim is killed and
# the program's pseudo-terminal hangs up. unplug.sh console|dos
# The command ends with its failure line within the read timeouts, the
# program does not spin on the dead line (its CPU time stays a small part of
# the wall time from the unplug to a while after the failure line), and the
# menu goes on.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

clock_ticks=$(getconf CLK_TCK)
cpu_limit_percent=30

# Read commands the simulator has been sent so far.
reads_sent() {
    [ -e trace ] && tr -c 'R' '\n' <trace | grep -c R
}

wait_reads() {
    wait_until "$1 read commands at the simulator" reads_at_least "$1"
}

reads_at_least() {
    [ "$(reads_sent)" -ge "$1" ]
}

unplug() {
    unplugged_at=$EPOCHREALTIME
    ticks_at_unplug=$(cpu_ticks_of "$1")
    kill -KILL "$SIM_PID"
    wait "$SIM_PID" 2>/dev/null
    SIM_PID=
}

seconds_since_unplug() {
    awk -v from="$unplugged_at" -v to="$EPOCHREALTIME" 'BEGIN { printf "%.1f", to - from }'
}

# CPU time of the process since the unplug, as a percentage of the wall time.
check_cpu_since_unplug() {
    local pid=$1 ticks wall
    ticks=$(( $(cpu_ticks_of "$pid") - ticks_at_unplug ))
    wall=$(seconds_since_unplug)
    awk -v ticks="$ticks" -v hz="$clock_ticks" -v wall="$wall" -v limit="$cpu_limit_percent" 'BEGIN {
        percent = 100 * ticks / hz / wall
        printf "CPU since the unplug: %.2f s in %.1f s (%.0f %%)\n", ticks / hz, wall, percent
        exit !(percent < limit) }' || stop_test "the program kept the CPU busy on the dead line"
}

check_seconds_within() {
    local seconds
    seconds=$(seconds_since_unplug)
    awk -v s="$seconds" -v limit="$1" 'BEGIN { exit !(s <= limit) }' ||
        stop_test "the failure line came $seconds s after the unplug (bound $1 s)"
    echo "failure line $seconds s after the unplug"
}

case_console() {
    start_sim ./ttyKT7 --baud 1200 --trace trace
    console_start session ./ttyKT7
    wait_for_text session.out "geoeffnet"
    keyed_type 'R\n'
    wait_reads 10
    unplug "$KEYED_PID"
    # Three tries of at most 3 s each, and the pauses between them.
    wait_for_text session.out "readCompleteRam() failed!"
    check_seconds_within $((20 * slow))
    # One dot for each slot up to the one the unplug cut off: the last one
    # the simulator took in, or the next, whose command the program had sent
    # when the simulator was killed before reading it. A slot whose reply came
    # out of step on a loaded machine was asked for again, so the dots are
    # counted from the addresses, not the reads.
    local last_address
    last_address=$((10#$(tr '\r' '\n' <trace | grep -a '^R' | tail -n 1 | tr -dc 0-9)))
    grep -qxE "\.{$((last_address + 1)),$((last_address + 2))}readCompleteRam\(\) failed!" session.out ||
        stop_test "the dots and the failure line (up to slot $last_address): $(grep -a 'failed' session.out)"
    sleep 3
    check_cpu_since_unplug "$KEYED_PID"
    # The menu goes on: the listing, and a verify that fails at every address.
    keyed_type 'B\nV\n'
    wait_for_text session.out "Verify failed for address 63!"
    [ "$(grep -c '^Verify failed for address' session.out)" -eq 64 ] || stop_test "not 64 failed verify lines"
    grep -qE '^Motor1.* =    -1$|^.* =    -1$' session.out || stop_test "the listing shows no -1 for the failed slot"
    keyed_type 'x\n'
    keyed_end
    [ "$KEYED_STATUS" -eq 0 ] || stop_test "nvservice exit status $KEYED_STATUS"
    grep -aq 'Addr\[[0-9]*\] = -1' kt7.log || stop_test "kt7.log has no failed slot"
}

case_dos() {
    start_sim "$work/com1" --baud 1200 --trace trace
    dos_start
    wait_prompt_row 17
    local pid
    pid=$(dos_pid)
    keys r
    wait_reads 10
    unplug "$pid"
    wait_until "the failure line of Read NVRAM" dos_read_failed
    check_seconds_within $((20 * slow))
    sleep 3
    check_cpu_since_unplug "$pid"
    keys b
    wait_until "the listing" listing_at_tail
    keys x
    [ "$(wait_exit)" = 0 ] || stop_test "exit code $(cat exit-code): $(cat stderr)"
}

dos_read_failed() {
    local rows
    rows=$(screen | grep -v '^$' | tail -n 2)
    [[ $(head -n 1 <<<"$rows") =~ ^(Read\ Error\ at\ adress\ [0-9]+dez|Send\ Error\ at\ adress\ [0-9]+dez:.*)$ ]] &&
        [ "$(tail -n 1 <<<"$rows")" = ">>" ]
}

listing_at_tail() {
    screen | grep -v '^$' | tail -n 2 | head -n 1 | grep -q '^56:'
}

dos_setup
"case_$1"
echo "PASS: $1"
