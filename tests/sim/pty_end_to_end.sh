#!/usr/bin/env bash
# kt7-sim on a real pseudo-terminal: replies, trace, parameter file, link removal,
# the lock file of a served device, usage.
set -u
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../lib/sim.sh"
work=$(mktemp -d)
trap 'exec 3>&- 2>/dev/null; stop_sim; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# shellcheck disable=SC2059  # the keys are written with printf's escapes
hex() { printf "$1" | od -An -tx1 | tr -d ' \n'; }
# Sends the bytes (a printf format) on fd 3 and checks the next bytes that come back.
expect_reply() {
    local sent=$1 want got
    want=$(hex "$2")
    # shellcheck disable=SC2059  # the keys are written with printf's escapes
    printf "$sent" >&3
    got=$(timeout 10 dd bs=1 count=$((${#want} / 2)) status=none <&3 | od -An -tx1 | tr -d ' \n')
    [ "$got" = "$want" ] || fail "after $(hex "$sent"): got '$got', want '$want'"
}

link=$work/tty
nvram=$work/nvram.txt

# --- first run: factory values, replies, the trace and the parameter file
start_sim "$link" --trace "$work/trace" --nvram "$nvram" || exit 1
[ "$(cat "$link.sim-out")" = "kt7-sim: serving on $link" ] || fail "announcement: $(cat "$link.sim-out")"
exec 3<>"$link"
expect_reply 'R00012\r' '   20\r\n'
expect_reply 'R12\r' '   20\r\n'
expect_reply '\r' '\r\n>'
expect_reply 'W 5   123\n' '\r\n'
expect_reply 'R5\r' '  123\r\n'
grep -q $'^  123    5  Motor2: Getriebespiel-Ausgleichszeit \\* 10ms\r$' "$nvram" ||
    fail "parameter file after the write: $(sed -n 6p "$nvram" | od -c | head -3)"

# A program closing its side must not hang up the line.
exec 3>&-
exec 3<>"$link"
expect_reply 'W5 -1\r' '\r\n'
expect_reply 'R 5\r' '   -1\r\n'
exec 3>&-

printf 'R00012\rR12\r\rW 5   123\nR5\rW5 -1\rR 5\r' >"$work/trace.want"
cmp -s "$work/trace" "$work/trace.want" || fail "trace: $(od -c "$work/trace" | head -5)"

# A second simulator on the link leaves the running one its line.
served=$(readlink "$link")
timeout 5 "$KT7_BIN/kt7-sim" --link "$link" >"$work/second.out" 2>&1
status=$?
[ "$status" -eq 1 ] || fail "a second simulator on the link: exit $status"
grep -q "cannot link $link: it leads to $served, which is open" "$work/second.out" ||
    fail "the second simulator's words: $(cat "$work/second.out")"
[ "$(readlink "$link")" = "$served" ] || fail "the link was taken over"

kill -TERM "$SIM_PID"
wait "$SIM_PID"
status=$?
SIM_PID=
[ "$status" -eq 0 ] || fail "exit status after SIGTERM: $status"
[ ! -e "$link" ] && [ ! -L "$link" ] || fail "link left behind"
[ "$(wc -l <"$nvram")" -eq 64 ] || fail "parameter file has $(wc -l <"$nvram") lines"

# --- second run: the values come back from the file, paced like the real line
start_sim "$link" --nvram "$nvram" --baud 1200 || exit 1
exec 3<>"$link"
expect_reply 'R5\r' '   -1\r\n'
expect_reply 'R2\r' '  144\r\n'
exec 3>&-
stop_sim

# --- a fault switch end to end
start_sim "$link" --cut 3 || exit 1
exec 3<>"$link"
expect_reply 'R12\rW1 0\r' '   \r\n'
exec 3>&-
stop_sim

# --- a serial device: its UUCP lock file is respected, taken and removed
export KT7_LOCK_DIR=$work/lock
mkdir "$KT7_LOCK_DIR"
start_sim "$link" || exit 1
device=$(readlink "$link")
lock=$KT7_LOCK_DIR/LCK..$(echo "${device#/dev/}" | tr / _)
sleep 600 &
holder=$!
printf '%10d\n' "$holder" >"$lock"
"$KT7_BIN/kt7-sim" --device "$device" >/dev/null 2>"$work/err"
status=$?
[ "$status" -eq 1 ] && grep -qxF "kt7-sim: $device: belegt von sleep, Prozess $holder, Sperrdatei $lock" "$work/err" ||
    fail "device held by a lock file: status $status, $(cat "$work/err")"
kill "$holder"
wait "$holder" 2>/dev/null
"$KT7_BIN/kt7-sim" --device "$device" >"$work/out" 2>&1 &
served=$!
for _ in $(seq 200); do grep -q 'serving on' "$work/out" && break; sleep 0.05; done
[ "$(tr -d ' \n' <"$lock" 2>/dev/null)" = "$served" ] || fail "stale lock not taken over: $(cat "$lock" 2>&1)"
kill -TERM "$served"
wait "$served"
[ ! -e "$lock" ] || fail "lock file left behind by kt7-sim --device"
unset KT7_LOCK_DIR
stop_sim

# --- usage errors
for args in "" "--link" "--link $link --cut x" "--link $link --bogus"; do
    # shellcheck disable=SC2086
    "$KT7_BIN/kt7-sim" $args >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 2 ] || fail "'$args' gave exit status $status"
    grep -q '^usage: kt7-sim' "$work/err" || fail "'$args' printed no usage"
    [ ! -s "$work/out" ] || fail "'$args' wrote to standard output"
done

# An existing file in place of the link is not replaced.
echo keep >"$work/file"
"$KT7_BIN/kt7-sim" --link "$work/file" >/dev/null 2>"$work/err"
status=$?
[ "$status" -eq 1 ] && [ "$(cat "$work/file")" = keep ] || fail "existing file: status $status, $(cat "$work/file")"

# --nvram never names a device, a FIFO or a link: the simulator refuses it
# at start, before it serves, and leaves it as it was.
mkfifo "$work/fifo"
ln -s "$nvram" "$work/nvram-link"
for name in /dev/null "$work/fifo" "$work/nvram-link" "$work"; do
    timeout 10 "$KT7_BIN/kt7-sim" --link "$work/refused" --nvram "$name" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 1 ] || fail "--nvram $name: exit status $status"
    grep -qF -- "--nvram $name is no regular file" "$work/err" || fail "--nvram $name: $(cat "$work/err")"
    [ ! -e "$work/refused" ] || fail "--nvram $name: served all the same"
done
[ -c /dev/null ] && [ -p "$work/fifo" ] && [ -L "$work/nvram-link" ] || fail "a refused --nvram name was replaced"

[ "$failures" -eq 0 ] && echo "kt7-sim end to end: all passed"
exit "$failures"
