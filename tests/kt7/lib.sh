# shellcheck shell=bash
# Shared by kt7's end-to-end tests (tests/kt7/e2e.sh, tests/kt7/record/e2e.sh):
# kt7 run without a terminal, a simulated controller on a pseudo-terminal
# with its memory and trace in the work folder, and what it got on the wire.
kt7_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$kt7_lib/../lib/e2e.sh"
# shellcheck disable=SC2034  # for the scripts that source this file
core_expected=$kt7_lib/../core/expected

port=./ttyKT7
controller=$expected/session-nvram-before.txt   # what the simulated controller holds at start

# run_kt7 NAME ARGS...: kt7 in the work folder without a terminal; NAME.out,
# NAME.err and NAME.rc hold its output, messages and exit status.
run_kt7() {
    local name=$1 status=0
    shift
    timeout 900 "$KT7_BIN/kt7" "$@" </dev/null >"$name.out" 2>"$name.err" || status=$?
    echo "$status" >"$name.rc"
}

# sim [OPTIONS...]: a controller holding $controller, memory in nvram.txt, trace in trace.bin
sim() {
    stop_sim
    cp "$controller" nvram.txt
    rm -f trace.bin
    start_sim "$port" --nvram "$work/nvram.txt" --trace "$work/trace.bin" "$@"
}

# wire_writes: the write commands the controller got, one a line ("W 6    95")
wire_writes() {
    [ -e trace.bin ] || return 0
    tr '\r' '\n' <trace.bin | grep -a '^W' || true
}

# A file that differs from the controller in slots 6, 12 and 40.
make_changed_file() {
    awk 'NR==7 {sub(/^ *[0-9-]+/, sprintf("%5d", $1 + 5))}
         NR==13 {sub(/^ *[0-9-]+/, sprintf("%5d", $1 + 1))}
         NR==41 {sub(/^ *[0-9-]+/, sprintf("%5d", 77))} {printf "%s\n", $0}' RS='\r\n' "$controller" |
        sed 's/$/\r/' >changed.txt
}

# json_check NAME PYTHON: the document in NAME.out parses and PYTHON (on `d`) holds.
json_check() {
    if python3 -c "import json,sys; d=json.load(open('$1.out')); sys.exit(0 if ($2) else 1)"; then
        pass "$1 --json: $2"
    else
        count_failure "$1 --json: $2"
        head -c 600 "$1.out" >&2
    fi
}

# A file that differs from the controller in every slot but the clock and
# the slots with choices, each still a word.
make_file_changed_everywhere() {
    awk 'BEGIN {split("10 11 19 25 26 33 34 49 50 51 52 54", keep); for (i in keep) same[keep[i] + 1] = 1}
         !(NR in same) {sub(/^ *[0-9-]+/, sprintf("%5d", ($1 + 1) % 65536))} {printf "%s\n", $0}' RS='\r\n' \
        "$controller" | sed 's/$/\r/' >everywhere.txt
}

# until_wire KIND N: until the controller has had N commands of KIND (W
# writes, R reads), or 60 s went by.
until_wire() {
    local tries=0
    until [ "$(tr '\r' '\n' <trace.bin 2>/dev/null | grep -ac "^$1")" -ge "$2" ] || [ "$tries" -gt 1200 ]; do
        sleep 0.05
        tries=$((tries + 1))
    done
}

until_writes() {
    until_wire W "$1"
}
