#!/usr/bin/env bash
# End-to-end tests of nvservice against kt7-sim on a pseudo-terminal:
#   e2e.sh CASE   (see the case functions below)
source "$(dirname "$0")/../lib/e2e.sh"
source "$console_tests/session_lib.sh"

port=./ttyKT7

# zero_sim [OPTIONS...]: a controller whose memory is all 0, its trace in trace.bin
zero_sim() {
    cp "$expected/zero.txt" nvram.txt
    start_sim "$port" --nvram "$work/nvram.txt" --trace "$work/trace.bin" "$@"
}

# input TEXT: the scripted keyboard for the next run, in input.txt
input() {
    # shellcheck disable=SC2059  # the keys are written with printf's escapes
    printf "$1" >input.txt
}

case_session() {  # 240 s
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
        rm -f kt7.log trace.bin ./*.txt
        zero_sim
        run_nvservice "$name" "$expected/$name.stdin" "$port"
        stop_sim
        [ -e trace.bin ] || : >trace.bin  # nothing was sent
        check "$name: status 0" [ "$(cat "$name.rc")" = 0 ]
        same_transcript "$name transcript" "$expected/$name.transcript" "$name.out" "$port"
        same_log "$name kt7.log" "$expected/$name.log" kt7.log "$port"
        expect_same_bytes "$name wire bytes" "$expected/$name.trace" trace.bin
    done
    expect_same_bytes "word after empty lines names the file" "$expected/zero.txt" a.txt
    expect_same_bytes "word followed by a key on its line" "$expected/zero.txt" b.txt
    expect_same_bytes "a word of 255 characters names the file" "$expected/zero.txt" "$(printf 'n%.0s' {1..251}).txt"
    check "no file named after the refused word" [ -z "$(find . -name 'WWW*')" ]
    # A NUL byte cannot stand in a file name: the word is refused, nothing is saved.
    stop_sim
    zero_sim
    printf 'S\nab\0cd.txt\nX\n' >nul.stdin
    run_nvservice nul nul.stdin "$port"
    contains "word holding a NUL byte is refused" nul.out 'Filename: \nDateiname ungueltig: er enthaelt ein Nullzeichen!\n'
    check "no file saved under the cut name" [ ! -e ab ]
}

# Keys typed at a terminal (tmux): a file prompt line of more than one word
# is refused whole, none of its words runs; one word is taken as ever.
# Scripted input keeps its keys after the name, and reads CR LF as one line end.
case_line_input() {
    local socket=kt7menu-$$-$RANDOM
    zero_sim
    tmux -L "$socket" new-session -d -x 100 -y 40 -c "$work" \
        "'$KT7_BIN/nvservice' $port; echo \$? >'$work/tmux.rc'"
    local key
    for key in 'S' 'alte Werte.txt' 'S' 'neue.txt' 'x'; do
        wait_for_pane "$socket" '(>>|Filename:)$' || break
        [ "$key" = x ] && tmux -L "$socket" capture-pane -p -S - >pane.txt
        tmux -L "$socket" send-keys -l -- "$key"
        tmux -L "$socket" send-keys Enter
    done
    wait_for tmux.rc 0
    tmux -L "$socket" kill-server 2>/dev/null
    contains "terminal: the line with a blank is refused" pane.txt \
        'Filename: alte Werte.txt\n\nDateiname ungueltig: er enthaelt ein Leerzeichen, die Zeile wird nicht ausgefuehrt!'
    check "terminal: nothing saved under either word" [ ! -e alte ] && [ ! -e rte.txt ] && [ ! -e Werte.txt ]
    check "terminal: no write ran" [ "$(count_of kt7.log writeCompleteRam)" = 0 ]
    expect_same_bytes "terminal: one word is saved" "$expected/zero.txt" neue.txt

    printf 'S alt.txt B\r\nH\r\nx\r\n' >crlf.stdin
    run_nvservice crlf crlf.stdin "$port"
    expect_same_bytes "script: the name before a key on its line" "$expected/zero.txt" alt.txt
    check "script: the key after the name runs" [ "$(count_of crlf.out 'Motor1: Perioden pro Umdrehung')" = 1 ]
    # The first prompt, then one after S, the blank, B, each CR LF and H: seven, not nine.
    check "script: CR LF is one line end ($(grep -o '>>' crlf.out | wc -l) prompts)" \
        [ "$(grep -o '>>' crlf.out | wc -l)" = 7 ]
}

# wait_for_pane SOCKET PATTERN: until the pane's last non-empty line matches.
wait_for_pane() {
    local waited=0
    until tmux -L "$1" capture-pane -p | grep -v '^$' | tail -n 1 | grep -qE -- "$2"; do
        [ "$waited" -gt 600 ] && return 1
        sleep 0.05
        waited=$((waited + 1))
    done
}

# pane_pid SOCKET: the process the pane runs (started with exec: nvservice itself).
pane_pid() {
    tmux -L "$1" display-message -p '#{pane_pid}'
}

# wait_gone PID: until the process has ended; false after 30 s.
wait_gone() {
    local waited=0
    while kill -0 "$1" 2>/dev/null; do
        [ "$waited" -gt 600 ] && return 1
        sleep 0.05
        waited=$((waited + 1))
    done
}

# Ended during Read NVRAM by Ctrl-C, a kill or a closed terminal: kt7.log holds
# every slot read so far, in whole lines, and the run's separator.
case_log_signals() {  # 180 s
    local how socket pid dots addresses
    for how in ctrl-c TERM HUP; do
        socket=kt7sig-$$-$RANDOM
        rm -f kt7.log
        start_sim "$port" --baud 1200
        tmux -L "$socket" new-session -d -x 100 -y 40 -c "$work" "exec '$KT7_BIN/nvservice' $port"
        pid=$(pane_pid "$socket")
        wait_for_pane "$socket" '>>$'
        tmux -L "$socket" send-keys R Enter
        wait_for_pane "$socket" '^\.{3}' || count_failure "$how: no dots"
        case $how in
        ctrl-c) tmux -L "$socket" send-keys C-c ;;
        TERM) kill -TERM "$pid" ;;
        HUP) tmux -L "$socket" kill-server ;;
        esac
        check "$how: nvservice ends" wait_gone "$pid"
        tmux -L "$socket" kill-server 2>/dev/null
        stop_sim
        addresses=$(grep -c '^Addr\[' kt7.log)
        # The third dot stands before its slot is read.
        check "$how: the slots read stand in kt7.log ($addresses)" [ "$addresses" -ge 2 ]
        check "$how: the log begins with the run's separator" \
            [ "$(head -c 65 kt7.log | od -An -v -tx1 | tr -d ' \n')" = "0d0a$(printf '2d%.0s' {1..61})0d0a" ]
        check "$how: the log ends with a whole line" [ "$(tail -c 2 kt7.log | od -An -tx1 | tr -d ' \n')" = 0d0a ]
        check "$how: each slot read is a whole entry" \
            [ "$(grep -a '^Addr\[' kt7.log | grep -cvE $'^Addr\\[[0-9]+\\] = -?[0-9]+\r$')" = 0 ]
    done
}

# Two runs in one folder at once: every line of kt7.log is one of the
# lines of a read, none cut by the other run.
case_log_two_runs() {
    start_sim ./ttyA --nvram "$work/a.txt"
    local sim_a=$SIM_PID
    start_sim ./ttyB --nvram "$work/b.txt"
    input 'R\nR\nR\nx'
    run_nvservice first input.txt ./ttyA &
    local first=$!
    run_nvservice second input.txt ./ttyB
    wait "$first"
    stop_sim
    SIM_PID=$sim_a stop_sim
    local odd
    odd=$(tr -d '\r' <kt7.log | grep -vcE '^$|^-{61}$|^using Port \./tty[AB]$|^readCompleteRam\(\)$|^readRam: (3[0-9] |52 |0d )+$|^Geschriebene Bytes: 7$|^readBuf erg=[01] bytesread=[0-9]+$|^Addr\[[0-9]+\] = -?[0-9]+$')
    check "no line cut by the other run ($odd odd lines)" [ "$odd" = 0 ]
    check "both runs' reads are whole" [ "$(grep -c '^Addr\[' kt7.log)" = $((2 * 3 * 64)) ]
}

# Started with a standard stream closed: nothing meant for the console lands
# in a file the program opened; with the terminal as its port, the terminal
# gets its settings back at the end.
case_descriptors() {
    zero_sim
    input 'B\nS a.txt\nx'
    local closed
    for closed in 0 1 2; do
        rm -f kt7.log a.txt
        case $closed in
        0) timeout 60 "$KT7_BIN/nvservice" "$port" <&- >closed0.out 2>&1 ;;
        1) timeout 60 "$KT7_BIN/nvservice" "$port" <input.txt >&- 2>closed1.err ;;
        2) timeout 60 "$KT7_BIN/nvservice" "$port" <input.txt >closed2.out 2>&- ;;
        esac
        check "fd $closed closed: no console text in kt7.log" [ "$(count_of kt7.log 'Motor1: Perioden')" = 0 ]
        check "fd $closed closed: kt7.log is the log" [ "$(sed -n 3p kt7.log)" = "using Port $port"$'\r' ]
        [ "$closed" = 0 ] || check "fd $closed closed: the save still works" cmp -s "$expected/zero.txt" a.txt
    done
    stop_sim

    local socket=kt7tty-$$-$RANDOM
    printf 'x\n' >x.txt
    tmux -L "$socket" new-session -d -x 100 -y 40 -c "$work" \
        "stty -a >before.txt; '$KT7_BIN/nvservice' \$(tty) <x.txt >tty.out 2>&1; stty -a >after.txt; touch done"
    wait_for "done" ''
    tmux -L "$socket" kill-server 2>/dev/null
    contains "the terminal opened as the port" tty.out ' geoeffnet.'
    check "the terminal's settings are back" cmp -s before.txt after.txt
}

# Two runs append to one kt7.log, each after its separator.
case_log_appends() {  # 60 s
    zero_sim
    input 'x'
    run_nvservice first input.txt "$port"
    run_nvservice second input.txt "$port"
    { printf '\r\n'; printf -- '-%.0s' {1..61}; printf '\r\nusing Port %s\r\n' "$port"; } >one-run.log
    cat one-run.log one-run.log >two-runs.log
    expect_same_bytes "kt7.log holds both runs" two-runs.log kt7.log
}

# The command line: a name too long for the port field is refused; surplus
# arguments leave com1; an empty name fails to open, the menu still runs.
case_command_line() {  # 60 s
    input 'x'
    run_nvservice long input.txt ./ttyKT7abcd
    check "12-character port name: exit status not 0" [ "$(cat long.rc)" != 0 ]
    contains "12-character port name: the limit is named" long.out 'Der Portname ./ttyKT7abcd ist zu lang: hoechstens 11 Zeichen!\n'
    check "12-character port name: no port is used" [ "$(count_of long.out 'using Port')" = 0 ]
    contains "12-character port name: logged" kt7.log 'Der Portname ./ttyKT7abcd ist zu lang: hoechstens 11 Zeichen!\r\n'
    # What to type instead goes to standard error; the console keeps its words.
    local long_name=/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0 row=0 name hint
    while IFS='|' read -r name hint; do
        row=$((row + 1))
        run_nvservice "hint-$row" input.txt "$name"
        printf 'Der Portname %s ist zu lang: hoechstens 11 Zeichen!\n' "$name" >"hint-$row.expected"
        expect_same_bytes "$name: the console's words as they were" "hint-$row.expected" "hint-$row.out"
        contains "$name: the form to type" "hint-$row.err" "$hint"
    done <<ROWS
/dev/ttyUSB0|nvservice: the same port is named ttyUSB0: nvservice ttyUSB0\n
$long_name|nvservice: a longer path goes through a short link: ln -s $long_name ./kt7, then nvservice ./kt7\n
ROWS

    run_nvservice surplus input.txt ./ttyKT7 second
    contains "two arguments: com1 is used" surplus.out '\n\nusing Port com1\n\n'

    run_nvservice empty input.txt ""
    contains "empty port name: the open fails" empty.out '\n\nusing Port \n\nFehler beim Oefnnen von !\n'
    contains "empty port name: the menu runs" empty.out 'X   = Exit\n\n>>'
    check "empty port name: status 0" [ "$(cat empty.rc)" = 0 ]

    : >not-a-tty
    run_nvservice plain input.txt ./not-a-tty
    contains "a file that is no terminal fails to open" plain.out 'Fehler beim Oefnnen von ./not-a-tty!\n'

    local eleven=./ttyKT7abc
    zero_sim
    ln -s "$(readlink ttyKT7)" "$eleven"
    input 'x'
    run_nvservice eleven input.txt "$eleven"
    contains "11-character port name is taken" eleven.out "$eleven geoeffnet."
}

# kt7.log cannot be opened: one warning, then the tool works without a log.
case_no_log() {  # 60 s
    zero_sim
    mkdir kt7.log
    input 'B\nS a.txt\nx'
    run_nvservice nolog input.txt "$port"
    check "one warning" [ "$(count_of nolog.out 'Warnung: kt7.log kann nicht geoeffnet werden, es wird ohne Protokoll weitergearbeitet.')" = 1 ]
    contains "the port opens" nolog.out "$port geoeffnet."
    expect_same_bytes "commands still work" "$expected/zero.txt" a.txt
    check "status 0" [ "$(cat nolog.rc)" = 0 ]

    # A log that opens but cannot be written (a full disk): said once, the work goes on.
    rmdir kt7.log
    ln -s /dev/full kt7.log
    rm -f a.txt
    input 'B\nR\nS a.txt\nB\nx'
    run_nvservice fulllog input.txt "$port"
    check "full log: one warning" \
        [ "$(count_of fulllog.out 'Warnung: kt7.log kann nicht geschrieben werden, Eintraege gehen verloren!')" = 1 ]
    expect_same_bytes "full log: commands still work" "$expected/zero.txt" a.txt
    check "full log: status 0" [ "$(cat fulllog.rc)" = 0 ]
}

# with_value FILE LINE VALUE: FILE (a parameter file) with its LINE-th value
# replaced by VALUE, five characters wide.
with_value() {
    awk -v line="$2" -v value="$3" 'NR == line { $0 = sprintf("%5d", value) substr($0, 6) } 1' "$1"
}

# seconds_between LOW HIGH FILE: the run time in FILE lies within the bounds.
seconds_between() {
    local seconds
    seconds=$(cat "$3")
    [ "$seconds" -ge "$1" ] && [ "$seconds" -le "$2" ]
}

# A controller that never answers: three tries of about 3 s, then -1.
case_silent() {
    zero_sim --silent
    input 'R\nS a.txt\nx'
    run_nvservice silent input.txt "$port"
    stop_sim
    contains "read ends at address 0" silent.out 'readCompleteRam()\n.readCompleteRam() failed!\n'
    check "three tries, each timed out with no byte" [ "$(count_of kt7.log 'readBuf erg=1 bytesread=0')" = 3 ]
    check "three read commands sent" [ "$(grep -o $'R00000\r' trace.bin | wc -l)" = 3 ]
    contains "slot 0 logged as -1" kt7.log 'Addr[0] = -1\r\n'
    with_value "$expected/zero.txt" 1 -1 >minus-one.txt
    expect_same_bytes "buffer holds -1 at address 0" minus-one.txt a.txt
    check "about 3 s per try ($(cat silent.seconds) s)" seconds_between 8 60 silent.seconds
}

# Replies that come short: cut after three characters, or with a gap over
# 500 ms after the second; a gap under 500 ms is no fault. Slots from
# `silent_from` on stay silent, so that a walk ends after the slots it needs.
silent_from() {
    seq -s, "$1" 63
}

case_short_replies() {
    zero_sim --cut 3
    input 'R\nx'
    run_nvservice cut input.txt "$port"
    stop_sim
    contains "--cut 3: read fails at address 0" cut.out '\n.readCompleteRam() failed!\n'
    check "--cut 3: three tries of 3 bytes" [ "$(count_of kt7.log 'readBuf erg=1 bytesread=3')" = 3 ]

    rm -f kt7.log
    zero_sim --gap 700 --silent-at "$(silent_from 1)"
    run_nvservice gap input.txt "$port"
    stop_sim
    check "--gap 700: the first try ends with the 2 bytes before the gap" \
        [ "$(grep -a -m 1 'readBuf' kt7.log)" = $'readBuf erg=1 bytesread=2\r' ]
    # Each later try reads the late tail of an earlier reply, which is no value.
    check "--gap 700: address 0 is tried three times" \
        [ "$(sed -n '/readRam: 52 30 30 30 30 30/,/Addr\[0\]/p' kt7.log | grep -c 'Geschriebene Bytes: 7')" = 3 ]
    contains "--gap 700: the read fails at address 0" gap.out '\n.readCompleteRam() failed!\n'

    rm -f kt7.log
    cp "$expected/session-nvram-before.txt" nvram.txt
    start_sim "$port" --nvram "$work/nvram.txt" --gap 300 --silent-at "$(silent_from 8)"
    input 'R\nS a.txt\nx'
    run_nvservice short-gap input.txt "$port"
    check "--gap 300: one try for each slot before the silent ones" [ "$(count_of kt7.log 'readBuf erg=1 bytesread=5')" = 8 ]
    expect_same_bytes "--gap 300: the slots read right" <(head -n 8 "$expected/session-nvram-before.txt") <(head -n 8 a.txt)
}

# Noise after each reply holds the purge until it pauses, so that no noise
# reaches a reply.
case_odd_replies() {
    cp "$expected/session-nvram-before.txt" nvram.txt
    start_sim "$port" --nvram "$work/nvram.txt" --trace "$work/noise-trace.bin" --noise-burst 150
    input 'R\nS b.txt\nx'
    run_nvservice noise input.txt "$port"
    stop_sim
    expect_same_bytes "noise bursts: every slot read right" "$expected/session-nvram-before.txt" b.txt
    check "noise bursts: one read command per slot" [ "$(grep -o $'R000[0-6][0-9]\r' noise-trace.bin | wc -l)" = 64 ]
}

# wide_values: a parameter file of values from 1280 up, whose reply tails
# ("280" CR LF and the like) a loose reading would take for values.
wide_values() {
    awk '{ $0 = sprintf("%5d", 1280 + 37 * (NR - 1)) substr($0, 6) } 1' "$expected/zero.txt"
}

# Replies that are no value are failed tries, as missing ones are: a late
# reply tail after a gap over 500 ms, garbage, a reply that is only partly a
# number, steady noise that keeps the purge from ever finding the line quiet.
# Three failed tries fail the slot: no read, write or verify ends in success
# over wrong values. Each row: name, kt7-sim options, keys, text that must
# stand in the console output, the count of "OK!" lines.
case_bad_replies() {  # 400 s
    local name options keys text oks
    wide_values >wide.txt
    # What the tails of the controller's replies read as, loosely taken.
    awk '{ $0 = sprintf("%5d", substr($0, 1, 5) % 1000) substr($0, 6) } 1' wide.txt >tails.txt
    while IFS='|' read -r name options keys text oks; do
        rm -f kt7.log
        cp wide.txt nvram.txt
        read -ra options <<<"$options"
        start_sim "$port" --nvram "$work/nvram.txt" "${options[@]//_/ }"
        input "$keys"
        run_nvservice "$name" input.txt "$port"
        stop_sim
        contains "$name: $text" "$name.out" "$text"
        check "$name: $oks verify OK lines" [ "$(count_of "$name.out" ' OK!')" = "$oks" ]
        check "$name: the controller kept its values" cmp -s wide.txt nvram.txt
        check "$name: status 0" [ "$(cat "$name.rc")" = 0 ]
    done <<'ROWS'
gap-read|--gap 600|R\nS read.txt\nx|readCompleteRam()\n.readCompleteRam() failed!\n|0
gap-verify|--gap 600|L tails.txt\nV\nx|Verify failed for address 63!\n|0
gap-write|--gap 600 --no-store|L tails.txt\nW\nx|.Schreibe   280 in Adresse  0\nFehler beim Schreiben ins RAM Addr = 0\n|0
garbage|--no-store --reply x__12|W\nV\nx|.Schreibe     0 in Adresse  0\nFehler beim Schreiben ins RAM Addr = 0\n|0
letters|--reply 12a45|R\nx|readCompleteRam()\n.readCompleteRam() failed!\n|0
ROWS
    check "a failed read leaves -1 in slot 0 and the rest unchanged" \
        [ "$(awk '{ print $1 }' read.txt | sort | uniq -c | tr -s ' ')" = "$(printf ' 1 -1\n 63 0')" ]
    check "late tails: every try failed" [ "$(count_of gap-verify.out 'Verify failed')" = 64 ]
}

# Replies late twice in a row at two slots, a slot answered after all its
# tries and an R typed ahead after it, a write answer like a reply after the
# wait for it: the right values, or a failure said.
case_in_step() {  # 300 s
    cp "$expected/session-nvram-before.txt" nvram.txt
    start_sim "$port" --nvram "$work/nvram.txt" --baud 1200 --late-at 5:3150:2,30:3150:2
    input 'R\nS twice.txt\nV\nx'
    run_nvservice twice input.txt "$port"
    stop_sim
    expect_same_bytes "late twice: the values read" "$expected/session-nvram-before.txt" twice.txt
    check "late twice: every slot verified" [ "$(count_of twice.out ' OK!')" = 64 ]

    start_sim "$port" --nvram "$work/nvram.txt" --baud 1200 --late-at 5:10000
    input 'R\nR\nS ahead.txt\nx'
    run_nvservice ahead input.txt "$port"
    stop_sim
    contains "a stalled slot: the first R fails" ahead.out '.readCompleteRam() failed!\n'
    expect_same_bytes "the R typed ahead: the values" "$expected/session-nvram-before.txt" ahead.txt

    cp "$expected/zero.txt" nvram.txt
    start_sim "$port" --nvram "$work/nvram.txt" --write-answer '  123' --ack-delay 600 --no-store
    with_value "$expected/zero.txt" 1 123 >one.txt
    input 'L one.txt\nW\nx'
    run_nvservice lookalike input.txt "$port"
    stop_sim
    contains "a late write answer like a reply confirms nothing" lookalike.out 'Fehler beim Schreiben ins RAM Addr = 0\n'
}

# What closes a reply at slot 3: only a digit or a sign there fails its tries.
# Rows: name, kt7-sim options, what R says.
case_reply_endings() {  # 300 s
    local name options result
    while IFS='|' read -r name options result; do
        cp "$expected/session-nvram-before.txt" nvram.txt
        read -ra options <<<"$options"
        start_sim "$port" --nvram "$work/nvram.txt" --baud 1200 --ending-at 3 "${options[@]}"
        input 'R\nS read.txt\nx'
        run_nvservice "$name" input.txt "$port"
        stop_sim
        if [ "$result" = ok ]; then
            expect_same_bytes "$name: the values read" "$expected/session-nvram-before.txt" read.txt
        else
            contains "$name: the read fails at slot 3" "$name.out" '\n....readCompleteRam() failed!\n'
        fi
    done <<'ROWS'
150-ms-late|--ending-delay 150|ok
450-ms-late|--ending-delay 450|ok
missing|--ending none|ok
blank-cr|--ending \s\r|ok
cr-cr|--ending \r\r|ok
digit|--ending 1\r|failed
sign|--ending -\r|failed
ROWS
}

# Steady noise: the purge gives up after its bound and the try fails, so the
# program ends instead of hanging in the purge. A command that still gets
# out (a loaded machine can leave the simulator's noise quiet for 11 ms) is
# answered right; no noise is ever taken for a value.
case_noise() {
    zero_sim --noise
    input 'W\nR\nS a.txt\nx'
    run_nvservice noise input.txt "$port"
    stop_sim
    check "the session ends (status $(cat noise.rc))" [ "$(cat noise.rc)" = 0 ]
    check "tries end in the purge" [ "$(count_of kt7.log 'nicht ruhig')" -ge 1 ]
    check "the buffer holds only the controller's 0 and the failure mark" \
        [ -z "$(awk '$1 != 0 && $1 != -1' a.txt)" ]
    contains "the read ends with its result" noise.out 'readCompleteRam()\n'
}

# The controller goes away after the first two characters of a reply, while
# the read waits for the third: the read fails, and like the system's failed
# read it counts no bytes. The unplug must come within 500 ms of the two
# characters; a run that missed that (its first read ended by the timeout) is
# made again.
hang_up_once() {
    rm -f kt7.log trace.bin
    zero_sim --gap 5000
    start_keyed hangup
    keyed_type 'R\n'
    wait_for trace.bin 'R00000\r'
    sleep 0.25
    kill -KILL "$SIM_PID"
    wait "$SIM_PID" 2>/dev/null
    SIM_PID=
    wait_for hangup.out 'readCompleteRam() failed!'
    keyed_type 'x\n'
    keyed_end
    first_read=$(grep -a -m 1 'readBuf' kt7.log | tr -d '\r')
}

case_hang_up() {
    local first_read
    for _ in 1 2 3; do
        hang_up_once
        [[ $first_read == "readBuf erg=0 "* ]] && break
    done
    check "the read fails at the hang-up ($first_read)" [ "${first_read#readBuf erg=0 }" != "$first_read" ]
    check "the failed read logs no bytes" [ "$first_read" = 'readBuf erg=0 bytesread=0' ]
}

# A failed read leaves new values, the -1 mark and old values in the buffer:
# Write + Verify refuses it until a file is loaded or a read succeeds; a
# failed load does not lift the refusal.
case_write_after_failed_read() {
    cp "$expected/session-nvram-before.txt" nvram.txt
    start_sim "$port" --nvram "$work/nvram.txt" --silent-at 12 --trace "$work/trace.bin"
    input 'R\nW\nL missing.txt\nW\nL nvram.txt\nW\nx'
    run_nvservice refused input.txt "$port"
    stop_sim
    local refusal='writeCompleteRam() abgelehnt: der Puffer stammt aus einem fehlgeschlagenen Lesen. Erst Read NVRAM oder Load File!\n'
    contains "the read fails at 12" refused.out "readCompleteRam()\\n$(printf '.%.0s' {1..13})readCompleteRam() failed!\\n"
    check "two refusals, on the console" [ "$(count_of refused.out 'writeCompleteRam() abgelehnt')" = 2 ]
    contains "the refusal in the log" kt7.log "${refusal//\\n/\\r\\n}"
    check "after the load the write runs" [ "$(count_of refused.out 'writeCompleteRam()')" = 3 ]
    check "only the write after the load went out" [ "$(grep -o $'W 0' trace.bin | wc -l)" = 1 ]
    expect_same_bytes "slot 12 keeps its value" "$expected/session-nvram-before.txt" nvram.txt
}

# Writes the controller does not store: three attempts, then the write stops
# with the log line before the console line.
case_not_stored() {
    cp "$expected/session-load.txt" load.txt
    zero_sim --no-store
    input 'L load.txt\nW\nx'
    run_nvservice nostore input.txt "$port"
    stop_sim
    contains "console names the slot" nostore.out 'writeCompleteRam()\n.Schreibe   200 in Adresse  0\nFehler beim Schreiben ins RAM Addr = 0\n\n>>'
    check "three write attempts for slot 0, none for slot 1" \
        [ "$(grep -o $'W 0   200\n' trace.bin | wc -l)" = 3 ] && [ "$(count_of trace.bin 'W 1')" = 0 ]
    check "log ends the write with its line" [ "$(tail -n 1 kt7.log)" = $'Fehler beim Schreiben ins RAM Addr = 0\r' ]
    expect_same_bytes "controller memory unchanged" "$expected/zero.txt" nvram.txt
}

# -1 is a value as well as the mark of a failed read. A failed read-back never
# confirms a write of -1, and a failed read is a verify failure even where the
# buffer holds -1; a real -1 from the controller confirms and verifies.
case_minus_one() {  # 180 s
    local line
    for line in $(seq 1 64); do printf '   -1  %3d  \r\n' $((line - 1)); done >all-minus-one.txt
    zero_sim --cut 3
    input 'L all-minus-one.txt\nW\nx'
    run_nvservice write input.txt "$port"
    stop_sim
    contains "failed read-back does not confirm -1" write.out \
        'writeCompleteRam()\n.Schreibe    -1 in Adresse  0\nFehler beim Schreiben ins RAM Addr = 0\n'
    check "three attempts of three tries each" [ "$(count_of kt7.log 'readBuf erg=1 bytesread=3')" = 9 ]

    with_value "$expected/zero.txt" 6 -1 >minus-one-at-5.txt
    zero_sim --silent-at 5
    input 'L minus-one-at-5.txt\nV\nx'
    run_nvservice verify input.txt "$port"
    stop_sim
    contains "failed read fails the verify despite -1 in the buffer" verify.out 'Verify failed for address 5!\n'
    check "the other 63 slots verify" [ "$(count_of verify.out ' OK!')" = 63 ]

    with_value "$expected/zero.txt" 8 -1 >minus-one-at-7.txt
    cp minus-one-at-7.txt nvram.txt
    start_sim "$port" --nvram "$work/nvram.txt"
    input 'L minus-one-at-7.txt\nW\nV\nR\nx'
    run_nvservice real input.txt "$port"
    stop_sim
    check "a stored -1 is confirmed" [ "$(count_of real.out 'Fehler beim Schreiben')" = 0 ]
    check "a stored -1 verifies" [ "$(count_of real.out ' OK!')" = 64 ]
    contains "a read of -1 still ends the whole read" real.out '\n>>readCompleteRam()\n........readCompleteRam() failed!\n'
}

# wait_for FILE TEXT: until TEXT (printf escapes allowed) stands in FILE; false after 30 s.
wait_for() {
    poll_until 30 file_holds "$1" "$2"
}

# start_keyed NAME: nvservice on the port in the background, its keys typed
# later (keyed_type), its output in NAME.out; returns once the first prompt is out.
start_keyed() {
    keyed_start "$1" 120 "$port"
    wait_for "$1.out" 'X   = Exit\n\n>>'
}

# Output into a file (no terminal): the prompt stands before a key is awaited,
# and the progress dots come one by one, not all at the end of the read.
case_progress() {  # 60 s
    zero_sim
    check "the prompt is out while a key is awaited" start_keyed progress
    keyed_type 'R\n'
    check "a first dot comes" wait_for progress.out 'readCompleteRam()\n.'
    local dots
    dots=$(sed -n '/readCompleteRam()$/{n;p;q}' progress.out | tr -cd . | wc -c)
    check "dots come before the read ends ($dots of 64 at the first look)" [ "$dots" -lt 64 ]
    keyed_type 'x\n'
    keyed_end
}

# W piped into head: the console's reader goes away after a few lines, the
# write runs to its end all the same, kt7.log holds it, and the run ends.
case_broken_pipe() {  # 300 s
    zero_sim --baud 9600
    input "L $expected/session-load.txt\nW\nV\nX\n"
    local status
    # head goes away a few slots into the W (the banner and L take about 530 bytes).
    timeout 300 "$KT7_BIN/nvservice" "$port" <input.txt | head -c 700 >head.out
    status=${PIPESTATUS[0]}
    stop_sim
    check "nvservice ends without SIGPIPE ($status)" [ "$status" = 0 ]
    check "all 64 writes stand in kt7.log" [ "$(grep -ac 'Geschriebene Bytes: 10' kt7.log)" -ge 64 ]
    expect_same_bytes "the controller holds the whole file" "$expected/session-load.txt" nvram.txt
    # The commands after the one that met the closed pipe still run.
    zero_sim --baud 9600
    printf 'R\nS\nsaved.txt\nX\n' | timeout 300 "$KT7_BIN/nvservice" "$port" | head -2 >/dev/null
    stop_sim
    expect_same_bytes "the S after a closed pipe saved the read" "$expected/zero.txt" saved.txt
}

# A second nvservice on the same port gets the open failure and fails fast;
# the first keeps its port, and the port is free again once it ended.
case_exclusive() {
    zero_sim
    start_keyed first
    contains "first instance: port open" first.out "$port geoeffnet."
    input 'R\nx'
    run_nvservice second input.txt "$port"
    contains "second instance: open refused" second.out "Fehler beim Oefnnen von $port!\n"
    contains "second instance: read fails at once" second.out 'readCompleteRam()\n.readCompleteRam() failed!\n'
    check "second instance: no waiting on a port it does not have" seconds_between 0 3 second.seconds
    keyed_type 'R\nS a.txt\nx\n'
    keyed_end
    expect_same_bytes "first instance keeps working" "$expected/zero.txt" a.txt
    input 'x'
    run_nvservice third input.txt "$port"
    contains "port free again" third.out "$port geoeffnet."
}

# Files that cannot be written or read: a line on the console and in the log;
# a failed load leaves the buffer as it was; a short file loads with a warning.
case_file_errors() {
    cp "$expected/session-nvram-before.txt" nvram.txt
    start_sim "$port" --nvram "$work/nvram.txt"
    head -n 10 "$expected/session-nvram-before.txt" >short.txt
    mkdir folder
    input 'R\nS nodir/a.txt\nS /dev/full\nL missing.txt\nL folder\nS after.txt\nP nodir/p.txt\nE nodir/e.txt\nL short.txt\nS short-saved.txt\nx'
    run_nvservice files input.txt "$port"
    local message
    while IFS= read -r message; do
        contains "console: $message" files.out "$message"
        contains "log: $message" kt7.log "${message//\\n/\\r\\n}"
    done <<'MESSAGES'
writeParameterFile(nodir/a.txt)\nFehler beim Anlegen von nodir/a.txt!\n
writeParameterFile(/dev/full)\nFehler beim Schreiben von /dev/full!\n
readParameterFile(missing.txt)\nFehler beim Oeffnen von missing.txt!\n
readParameterFile(folder)\nFehler beim Lesen von folder!\n
saveGerProtFile(nodir/p.txt)\nFehler beim Anlegen von nodir/p.txt!\n
saveEngProtFile(nodir/e.txt)\nFehler beim Anlegen von nodir/e.txt!\n
readParameterFile(short.txt)\nWarnung: short.txt enthaelt nur 10 Werte, die Adressen ab 10 sind auf 0 gesetzt.\n
MESSAGES
    expect_same_bytes "failed loads leave the buffer" "$expected/session-nvram-before.txt" after.txt
    { head -n 10 "$expected/session-nvram-before.txt"; tail -n 54 "$expected/zero.txt"; } >short-expected.txt
    expect_same_bytes "short file: the rest set to 0" short-expected.txt short-saved.txt
}

# lock_file_of LINK: the UUCP lock file of the device behind LINK, in $work/lock.
lock_file_of() {
    echo "$work/lock/LCK..$(readlink "$1" | sed 's|^/dev/||; s|/|_|g')"
}

# A port that cannot be opened: the console and kt7.log hold only their own
# lines ("Fehler beim Oefnnen" and "using Port"); a line on standard error
# names the device, the system's reason and a hint.
case_port_problems() {  # 60 s
    input 'R\nx'
    rm -f kt7.log
    run_nvservice missing input.txt ttyNONE9
    local line='/dev/ttyNONE9: No such file or directory (kein solches Geraet, vorhandene zeigt ls /dev/ttyUSB* /dev/ttyACM* /dev/ttyS*)'
    expect_same_bytes "no such device: the console's first lines" \
        <(printf '\n\nusing Port ttyNONE9\n\nFehler beim Oefnnen von ttyNONE9!\n\n\n\n---') <(head -c 63 missing.out)
    expect_same_bytes "no such device: kt7.log's first lines" \
        <(printf '\r\n%s\r\nusing Port ttyNONE9\r\nreadCompleteRam()\r\n' "$(printf -- '-%.0s' {1..61})") \
        <(head -c 105 kt7.log)
    expect_same_bytes "no such device: the reason on standard error" <(printf '%s\n' "$line") missing.err

    : >not-a-tty
    run_nvservice plain input.txt ./not-a-tty
    contains "no terminal: the console" plain.out 'Fehler beim Oefnnen von ./not-a-tty!\n\n\n\n---'
    contains "no terminal: the reason" plain.err './not-a-tty: Inappropriate ioctl for device (kein serielles Geraet)\n'

    # Read and write refused: the device's group is named where the user is
    # not in it. Root is refused nothing, so root tries as the user nobody.
    zero_sim
    local as_user=() program=$KT7_BIN/nvservice
    if [ "$(id -u)" = 0 ]; then
        command -v setpriv >/dev/null || { count_failure "setpriv is missing (util-linux)"; return; }
        # The build folder may lie where nobody cannot reach it (below /root).
        cp "$KT7_BIN/nvservice" "$work/nvservice"
        program=$work/nvservice
        chmod 755 "$program"
        chmod 777 "$work"
        chmod 666 input.txt
        as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    else
        chmod 000 "$(readlink "$port")"
    fi
    "${as_user[@]}" "$program" "$port" <input.txt >denied.out 2>&1
    local group
    group=$(stat -c %G "$(readlink "$port")")
    # Root's group is no group to join: then the rights are the hint.
    if [ "$group" = root ] || "${as_user[@]}" id -Gn | tr ' ' '\n' | grep -qx "$group"; then
        contains "permission refused: the rights" denied.out "$port: Permission denied (keine Lese- und Schreibrechte, siehe ls -l $port)\n"
    else
        contains "permission refused: the group" denied.out "$port: Permission denied (nicht in der Gruppe $group: sudo usermod -aG $group \$USER, dann neu anmelden)\n"
    fi
    stop_sim
}

# The port's UUCP lock file: a port that a live process holds is refused with
# its process id and nothing is sent; a stale lock is taken over; the lock
# names the running nvservice, and it goes at X and at SIGTERM.
case_port_locks() {  # 60 s
    export KT7_LOCK_DIR=$work/lock
    mkdir lock
    zero_sim
    local lock holder
    lock=$(lock_file_of "$port")
    sleep 600 &
    holder=$!
    printf '%10d\n' "$holder" >"$lock"
    input 'R\nx'
    run_nvservice refused input.txt "$port"
    local line="$port: belegt von sleep, Prozess $holder, Sperrdatei $lock"
    contains "held port: refused" refused.out "Fehler beim Oefnnen von $port!\n"
    contains "held port: the holder named" refused.err "$line\n"
    contains "held port: the read fails at once" refused.out 'readCompleteRam()\n.readCompleteRam() failed!\n'
    check "held port: nothing sent" [ ! -s trace.bin ]
    check "held port: the holder's lock file stays" [ "$(cat "$lock")" = "$(printf '%10d' "$holder")" ]

    kill "$holder"
    wait "$holder" 2>/dev/null
    start_keyed stale
    local program
    program=$(tr -d ' ' <"/proc/$KEYED_PID/task/$KEYED_PID/children")   # nvservice under timeout
    check "stale lock: taken over by nvservice" [ "$(tr -d ' \n' <"$lock")" = "$program" ]
    input 'x'
    run_nvservice second input.txt "$port"
    contains "second nvservice: refused by the first one's lock" second.err \
        "$port: belegt von nvservice, Prozess $program, Sperrdatei $lock\n"
    keyed_type 'x\n'
    keyed_end
    check "lock gone after X" [ ! -e "$lock" ]

    start_keyed terminated
    check "lock taken again" [ -e "$lock" ]
    kill -TERM "$KEYED_PID"
    keyed_end 2>/dev/null
    check "lock gone after SIGTERM" [ ! -e "$lock" ]
}

finish_case() {
    "case_$1"
    finish_checks
}

finish_case "$1"
