#!/usr/bin/env bash
# --help and --version as the single argument of each program: exit status 0,
# the usage or "PROGRAM VERSION" on standard output, and no port opened and no
# file written. Each program has a simulated controller on its port meanwhile,
# whose trace shows whether anything was sent.
set -euo pipefail
: "${KT7_BIN:?}" "${KT7_VERSION:?}"
source "$(dirname "$0")/../lib/sim.sh"
work=$(mktemp -d)
trap 'stop_sim; rm -rf "$work"' EXIT
cd "$work"
failed=0

complain() {
    echo "FAIL: $1" >&2
    [ -n "${2:-}" ] && [ -f "$2" ] && cat "$2" >&2
    failed=1
}

# program, argument, text the output must hold, environment
cases=(
    "nvservice --help usage:_nvservice_[PORT] -"
    "nvservice --version nvservice_$KT7_VERSION -"
    "nvservice-dos --help usage:_nvservice-dos -"
    "nvservice-dos --version nvservice-dos_$KT7_VERSION -"
    "kt7-sim --help usage:_kt7-sim -"
    "kt7-sim --version kt7-sim_$KT7_VERSION -"
    "kt7 --help Usage:_kt7_COMMAND -"
    "kt7 --version kt7_$KT7_VERSION -"
)

start_sim ./com1 --trace "$work/trace.bin"
for row in "${cases[@]}"; do
    read -r program argument text _ <<<"$row"
    text=${text//_/ }
    mkdir run && cd run
    status=0
    # nvservice names its port on the command line; here the only argument is
    # the switch, so com1 would be the port it opens.
    ln -s ../com1 com1
    NVSERVICE_COM1=./com1 timeout 60 "$KT7_BIN/$program" "$argument" </dev/null >out.txt 2>err.txt || status=$?
    label="$program $argument"
    [ "$status" = 0 ] || complain "$label: exit status $status" err.txt
    head -n 1 out.txt | grep -qF -- "$text" || complain "$label: the first line is not \"$text\"" out.txt
    [ ! -s err.txt ] || complain "$label: wrote to standard error" err.txt
    [ "$argument" != --version ] || [ "$(wc -l <out.txt)" = 1 ] || complain "$label: more than one line" out.txt
    # shellcheck disable=SC2010  # the test's own folder, plain names
    leftover=$(ls -A | grep -vx -e com1 -e out.txt -e err.txt || true)
    [ -z "$leftover" ] || complain "$label: left files behind: $leftover"
    grep -q 'using Port' out.txt && complain "$label: opened a port" out.txt
    cd .. && rm -rf run
done
stop_sim
[ ! -s trace.bin ] || complain "a program sent to the port: $(od -c trace.bin | head -3)"

# Every usage names the manual page; nvservice's also lists every menu key.
for program in nvservice nvservice-dos; do
    usage=$("$KT7_BIN/$program" --help)
    grep -qx "Manual: man $program" <<<"$usage" || complain "$program --help names no manual page"
done
usage=$("$KT7_BIN/nvservice" --help)
for key in 'H,?' R W V L S B P E X; do
    grep -q "^  $key  *= " <<<"$usage" || complain "nvservice --help does not list the key $key"
done
[ "$failed" = 0 ] && echo "all checks passed"
exit "$failed"
