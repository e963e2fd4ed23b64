#!/usr/bin/env bash
# End-to-end tests of nvservice against kt7-sim on a pseudo-terminal:
#   e2e.sh CASE   (see the case functions below)
source "$(dirname "$0")/lib.sh"
source "$console_tests/session_lib.sh"

port=./ttyKT7

# zero_sim [OPTIONS...]: a controller whose memory is all 0, its trace in trace.bin
zero_sim() {
    cp "$expected/zero.txt" nvram.txt
    start_sim "$port" --nvram "$work/nvram.txt" --trace "$work/trace.bin" "$@"
}

# input TEXT: the scripted keyboard for the next run, in input.txt
input() {
    printf "$1" >input.txt
}

case_session() {
    session_prepare
    # shellcheck disable=SC2046
    start_sim "$port" $(session_sim_options)
    run_nvservice session "$(session_input)" "$port"
    check "session ends with status 0" [ "$(cat session.rc)" = 0 ]
    session_compare session.out "$port"
}

# Lower-case keys, several keys on one line, keys that name nothing, and the
# file-name word rules (blank lines before the word, a key after it on the same
# line, a word too long for its buffer, end of input at the name prompt).
case_menu() {
    local name
    for name in keys words; do
        rm -f kt7.log trace.bin a.txt b.txt
        zero_sim
        run_nvservice "$name" "$expected/$name.stdin" "$port"
        stop_sim
        [ -e trace.bin ] || : >trace.bin  # nothing was sent
        check "$name: status 0" [ "$(cat "$name.rc")" = 0 ]
        same_transcript "$name transcript" "$expected/$name.transcript" "$name.out" "$port"
        same_log "$name kt7.log" "$expected/$name.log" kt7.log "$port"
        same_bytes "$name wire bytes" "$expected/$name.trace" trace.bin
    done
    same_bytes "word after empty lines names the file" "$expected/zero.txt" a.txt
    same_bytes "word followed by a key on its line" "$expected/zero.txt" b.txt
    check "no file named after the refused word" [ -z "$(find . -name 'WWW*')" ]
}

# Two runs append to one kt7.log, each after its separator.
case_log_appends() {
    zero_sim
    input 'x'
    run_nvservice first input.txt "$port"
    run_nvservice second input.txt "$port"
    { printf '\r\n'; printf -- '-%.0s' {1..61}; printf '\r\nusing Port %s\r\n' "$port"; } >one-run.log
    cat one-run.log one-run.log >two-runs.log
    same_bytes "kt7.log holds both runs" two-runs.log kt7.log
}

# The command line: a name too long for the port field is refused; surplus
# arguments leave com1; an empty name fails to open, the menu still runs.
case_command_line() {
    input 'x'
    run_nvservice long input.txt ./ttyKT7abcd
    check "12-character port name: exit status not 0" [ "$(cat long.rc)" != 0 ]
    contains "12-character port name: the limit is named" long.out 'Der Portname ./ttyKT7abcd ist zu lang: hoechstens 11 Zeichen!\n'
    check "12-character port name: no port is used" [ "$(count_of long.out 'using Port')" = 0 ]
    contains "12-character port name: logged" kt7.log 'Der Portname ./ttyKT7abcd ist zu lang: hoechstens 11 Zeichen!\r\n'

    run_nvservice surplus input.txt ./ttyKT7 second
    contains "two arguments: com1 is used" surplus.out '\n\nusing Port com1\n\n'

    run_nvservice empty input.txt ""
    contains "empty port name: the open fails" empty.out '\n\nusing Port \n\nFehler beim Oefnnen von !\n'
    contains "empty port name: the menu runs" empty.out 'X   = Exit\n\n>>'
    check "empty port name: status 0" [ "$(cat empty.rc)" = 0 ]

    local eleven=./ttyKT7abc
    zero_sim
    ln -s "$(readlink ttyKT7)" "$eleven"
    input 'x'
    run_nvservice eleven input.txt "$eleven"
    contains "11-character port name is taken" eleven.out "$eleven geoeffnet."
}

# kt7.log cannot be opened: one warning, then the tool works without a log.
case_no_log() {
    zero_sim
    mkdir kt7.log
    input 'B\nS a.txt\nx'
    run_nvservice nolog input.txt "$port"
    check "one warning" [ "$(count_of nolog.out 'Warnung: kt7.log kann nicht geoeffnet werden, es wird ohne Protokoll weitergearbeitet.')" = 1 ]
    contains "the port opens" nolog.out "$port geoeffnet."
    same_bytes "commands still work" "$expected/zero.txt" a.txt
    check "status 0" [ "$(cat nolog.rc)" = 0 ]
}

finish_case() {
    "case_$1"
    finish
}

finish_case "$1"
