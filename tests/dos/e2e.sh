#!/usr/bin/env bash
# End-to-end cases of nvservice-dos in tmux against kt7-sim: e2e.sh CASE
set -uo pipefail
source "$(dirname "$0")/lib.sh"

start_at_prompt() {
    dos_start "$@"
    wait_prompt_row 17
}

case_start_screen_and_keys() {
    start_sim "$work/com1" --baud 1200 --trace "$work/trace"
    start_at_prompt
    check_start_screen

    keys q Q 1
    wait_until "four prompts in row 17" row_is 17 ">>>>>>>>"
    # Cursor up comes as 0 and scan code 72, the letter H.
    keys Up
    wait_tail ">>>>>>>>>>" "${help_rows[@]}" ">>"
    keys '?'
    wait_tail "${help_rows[@]}" ">>" "${help_rows[@]}" ">>"
    keys x
    expect_exit 0
    check_terminal_restored
    # Nothing but the start-up carriage return went to the controller.
    printf '\r' | cmp - "$work/trace" || stop_test "wire bytes other than the start-up CR: $(od -c "$work/trace")"
}

case_break() {
    start_sim "$work/com1" --baud 1200
    start_at_prompt
    keys C-c
    expect_exit 255
    check_terminal_restored

    start_at_prompt
    keys s
    answer_prompt "Filename:" ""
    wait_tail "Save ok" ">>"
    keys p
    wait_until "the file prompt" tail_ends_with "Filename:"
    type_text "half typed"
    keys C-c
    expect_exit 255
    check_terminal_restored
}

case_transfers_and_files() {
    cp "$core_expected/param_dos_realistic.txt" nvram.txt
    start_sim "$work/com1" --baud 1200 --nvram "$work/nvram.txt" --trace "$work/trace"
    start_at_prompt
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Read ok" ">>"
    show_buffer_is "$core_expected/param_dos_realistic.txt"
    local grid
    mapfile -t grid < <(grid_of "$core_expected/param_dos_realistic.txt")
    [ "${grid[0]:0:9}" = " 0:  200 " ] && [ "${grid[1]:54:9}" = "14:65535 " ] || stop_test "grid entries: ${grid[*]}"

    keys s
    answer_prompt "Filename:" saved.txt
    wait_tail ">>Funktion:  Save File" "Filename: saved.txt" "Save ok" ">>"
    require_same_bytes "saved parameter file" "$core_expected/param_dos_realistic.txt" saved.txt
    keys p
    answer_prompt "Filename:" ger.txt
    wait_tail ">>Funktion:  Save German Protocol File" "Filename: ger.txt" "Protocol Save ok" ">>"
    require_same_bytes "German report" "$core_expected/report_german_dos_realistic.txt" ger.txt
    keys E
    answer_prompt "Filename:" eng.txt
    wait_tail ">>Funktion:  Save English Protocol File" "Filename: eng.txt" "Protocol Save ok" ">>"
    require_same_bytes "English report" "$core_expected/report_english_dos_realistic.txt" eng.txt

    # Insert comes as 0 and scan code 82, the letter R.
    keys IC
    wait_tail ">>>>Funktion:  Read NV-Ram" "Read ok" ">>"
    keys X
    expect_exit 0
    { printf '\r'; read_commands; read_commands; } | cmp - trace || stop_test "wire bytes of two reads"
}

# Controllers and lines that the read and the write must take as they come.
# Each row: name, kt7-sim options (_ stands for a blank). Read NVRAM reads all
# 64, Write + Verify verifies them, and Verify agrees.
case_line_kinds() {
    local name options
    while IFS='|' read -r name options; do
        cp "$core_expected/param_dos_realistic.txt" nvram.txt
        read -ra options <<<"$options"
        start_sim "$work/com1" --nvram "$work/nvram.txt" "${options[@]//_/ }"
        start_at_prompt
        keys r
        wait_tail ">>Funktion:  Read NV-Ram" "Read ok" ">>" || stop_test "$name: read"
        show_buffer_is "$core_expected/param_dos_realistic.txt"
        keys w
        wait_tail ">>Funktion:  Write + Verify NV-Ram" "Write + Verify ok" ">>" || stop_test "$name: write"
        keys v
        wait_tail ">>Funktion:  Verify NV-Ram" "Verify ok" ">>" || stop_test "$name: verify"
        keys x
        expect_exit 0
        stop_sim
    done <<'ROWS'
unpaced|
late-write-answers|--baud 1200 --ack-delay 300
usb-adapter|--baud 1200 --latency 32:0.5
ROWS
}

# A controller slow over each write, or answering each with a line: the 64
# writes go out back to back, and the verify waits until it is done with them.
case_slow_writes() {
    local name options
    while IFS='|' read -r name options; do
        values_file 9 8 7 6 5 4 3 2 1 >load.txt
        cp "$core_expected/param_dos_realistic.txt" nvram.txt
        read -ra options <<<"$options"
        start_sim "$work/com1" --baud 1200 --nvram "$work/nvram.txt" "${options[@]}"
        start_at_prompt
        keys l
        answer_prompt "Filename (Return = Abbruch) :" load.txt
        wait_until "the load" tail_ends_with ">>"
        keys w
        wait_tail ">>Funktion:  Write + Verify NV-Ram" "Write + Verify ok" ">>" || stop_test "$name: write"
        keys x
        expect_exit 0
        stop_sim
    done <<'ROWS'
60-ms|--write-time 60
120-ms|--write-time 120
300-ms|--write-time 300
600-ms|--write-time 600
ok-answers|--write-answer OK
ROWS
}

# A reply that comes after its read gave up: that read fails, and the next
# one straight after it takes every slot's own value.
case_late_reply_then_read() {
    cp "$core_expected/param_dos_realistic.txt" nvram.txt
    start_sim "$work/com1" --baud 1200 --nvram "$work/nvram.txt" --late-at 5:1500
    start_at_prompt
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Read Error at adress 5dez" ">>"
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Read ok" ">>"
    show_buffer_is "$core_expected/param_dos_realistic.txt"
    keys x
    expect_exit 0
}

# What closes a reply at slot 3: a value character there, or one that does not
# come within a receive wait, is a read error; any other pair is not.
case_reply_endings() {
    local name options result
    while IFS='|' read -r name options result; do
        cp "$core_expected/param_dos_realistic.txt" nvram.txt
        read -ra options <<<"$options"
        start_sim "$work/com1" --baud 1200 --nvram "$work/nvram.txt" --ending-at 3 "${options[@]}"
        start_at_prompt
        keys r
        wait_tail ">>Funktion:  Read NV-Ram" "$result" ">>" || stop_test "$name"
        keys x
        expect_exit 0
        stop_sim
    done <<'ROWS'
150-ms-late|--ending-delay 150|Read ok
450-ms-late|--ending-delay 450|Read Error at adress 3dez
missing|--ending none|Read Error at adress 3dez
blank-cr|--ending \s\r|Read ok
cr-cr|--ending \r\r|Read ok
digit|--ending 1\r|Read Error at adress 3dez
sign|--ending -\r|Read Error at adress 3dez
ROWS
}

case_write_and_verify() {
    cp "$core_expected/param_dos_realistic.txt" nvram.txt
    start_sim "$work/com1" --baud 1200 --nvram "$work/nvram.txt" --trace "$work/trace"
    local values=() a
    for a in $(seq 0 63); do values+=($(((a * 1021 + 7) % 65536))); done
    values[9]=999
    values[63]=65535
    values_file "${values[@]}" >load.txt
    start_at_prompt
    keys l
    answer_prompt "Filename (Return = Abbruch) :" load.txt
    wait_tail ">>Funktion:  Load File" "Filename (Return = Abbruch) : load.txt" ">>"
    keys v
    wait_tail ">>Funktion:  Verify NV-Ram" "Verify Error at adress 0dez" "Buffer: 7  NV-Ram: 200" ">>"
    keys w
    wait_tail ">>Funktion:  Write + Verify NV-Ram" "Write + Verify ok" ">>"
    keys V
    wait_tail ">>Funktion:  Verify NV-Ram" "Verify ok" ">>"
    keys x
    expect_exit 0
    stop_sim
    [ "$(awk '{ print $1 }' nvram.txt)" = "$(printf '%s\n' "${values[@]}")" ] ||
        stop_test "controller memory after the write: $(awk '{ printf "%s ", $1 }' nvram.txt)"
    local writes
    writes=$(for a in $(seq 0 63); do printf 'W%d %d\r' "$a" "${values[$a]}"; done)
    # After the start-up CR: the first verify stops at slot 0, then the write and its full verify.
    { printf '\rR0\rR0\r%s' "$writes"; read_commands; read_commands; } | cmp - trace || stop_test "wire bytes of write and verify"
}

case_no_controller() {
    start_sim "$work/com1" --baud 1200 --silent --trace "$work/trace"
    start_at_prompt
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Read Error at adress 0dez" ">>"
    # A slot that did not answer was not verified, even where its 0 equals the
    # buffer; the line under the error says that no value came.
    keys v
    wait_tail ">>Funktion:  Verify NV-Ram" "Verify Error at adress 0dez" "Buffer: 0  NV-Ram: $no_answer" ">>"
    values_file 5 >five.txt
    keys l
    answer_prompt "Filename (Return = Abbruch) :" five.txt
    wait_tail "Filename (Return = Abbruch) : five.txt" \
        "Load Warning: five.txt holds only 1 values, addresses from 1 on set to 0" ">>"
    keys w
    wait_tail ">>Funktion:  Write + Verify NV-Ram" "Verify Error at adress 0dez" ">>"
    keys v
    wait_tail ">>Funktion:  Verify NV-Ram" "Verify Error at adress 0dez" "Buffer: 5  NV-Ram: $no_answer" ">>"
    keys x
    expect_exit 0
    local a writes
    writes=$(printf 'W0 5\r'; for a in $(seq 1 63); do printf 'W%d 0\r' "$a"; done)
    # Each failed read ends with a lone CR for a reply that may still come.
    printf '\rR0\r\rR0\r\rR0\r\r%sR0\r\rR0\r\rR0\r\r' "$writes" | cmp - trace || stop_test "wire bytes without a controller"
}

case_silent_slot() {
    cp "$core_expected/param_dos_realistic.txt" nvram.txt
    start_sim "$work/com1" --baud 1200 --nvram "$work/nvram.txt" --silent-at 12
    local sevens=() a
    for a in $(seq 0 63); do sevens+=(7); done
    values_file "${sevens[@]}" >sevens.txt
    start_at_prompt
    keys l
    answer_prompt "Filename (Return = Abbruch) :" sevens.txt
    wait_tail "Filename (Return = Abbruch) : sevens.txt" ">>"
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Read Error at adress 12dez" ">>"
    # Slots 0 to 11 read; 12, which gave no value, holds 0, the rest are as before.
    { head -n 12 "$core_expected/param_dos_realistic.txt"; echo 0; for a in $(seq 13 63); do echo 7; done; } >after.txt
    show_buffer_is after.txt
    keys v
    wait_tail ">>Funktion:  Verify NV-Ram" "Verify Error at adress 12dez" "Buffer: 0  NV-Ram: $no_answer" ">>"
    keys x
    expect_exit 0
}

case_reply_out_of_range() {
    start_sim "$work/com1" --baud 1200 --reply 70000
    values_file 5 6 >five.txt
    start_at_prompt
    keys l
    answer_prompt "Filename (Return = Abbruch) :" five.txt
    wait_tail "Filename (Return = Abbruch) : five.txt" \
        "Load Warning: five.txt holds only 2 values, addresses from 2 on set to 0" ">>"
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Read Error at adress 0dez" ">>"
    keys b
    wait_tail "56:    0 57:    0 58:    0 59:    0 60:    0 61:    0 62:    0 63:    0" ">>"
    screen | grep -q '^ 0:    0  1:    6  2:    0 ' || stop_test "slot 0 of a reply that does not fit is not 0"
    keys v
    wait_tail ">>Funktion:  Verify NV-Ram" "Verify Error at adress 0dez" "Buffer: 0  NV-Ram: 70000" ">>"
    keys x
    expect_exit 0
}

# Replies that are no value are read errors: a letter in the five characters,
# garbage, the late tail of a gapped reply. Each row: name, kt7-sim options
# (_ stands for a blank), the key, the result rows after the command's line.
case_bad_replies() {
    local name options key rows result
    cp "$core_expected/param_dos_realistic.txt" before.txt
    while IFS='|' read -r name options key rows; do
        cp before.txt nvram.txt
        read -ra options <<<"$options"
        start_sim "$work/com1" --baud 1200 --nvram "$work/nvram.txt" "${options[@]//_/ }"
        start_at_prompt
        keys "$key"
        IFS=';' read -ra result <<<"$rows"
        wait_tail ">>Funktion:  $(function_of "$key")" "${result[@]}" ">>"
        # Nothing of a reply that is no value reaches the buffer.
        keys b
        wait_tail ">>" "${zero_rows[@]}" ">>"
        keys x
        expect_exit 0
        stop_sim
        [ "$(awk '{ print $1 }' nvram.txt)" = "$(awk '{ print $1 }' before.txt)" ] || stop_test "$name: the controller's memory changed"
    done <<'ROWS'
letters-read|--reply 12a45|r|Read Error at adress 0dez
gap-read|--gap 600|r|Read Error at adress 0dez
garbage-write|--no-store --reply x__12|w|Verify Error at adress 0dez
garbage-verify|--no-store --reply x__12|v|Verify Error at adress 0dez;Buffer: 0  NV-Ram: 0
ROWS
}

# Noise after each reply falls into the next one at 1200 baud: the read
# stops with its error at the first slot it hits, and every slot it reported
# read holds the controller's value.
case_noise_bursts() {
    cp "$core_expected/param_dos_realistic.txt" nvram.txt
    start_sim "$work/com1" --baud 1200 --nvram "$work/nvram.txt" --noise-burst 40
    start_at_prompt
    keys r
    wait_until "the end of Read NVRAM" read_ended
    local result at
    result=$(screen | grep -E '^(Read ok|Read Error at adress [0-9]+dez)$')
    keys s
    answer_prompt "Filename:" read.txt
    wait_tail "Filename: read.txt" "Save ok" ">>"
    keys x
    expect_exit 0
    at=64
    [[ $result == "Read Error"* ]] && at=$(echo "$result" | tr -dc 0-9)
    echo "noise bursts at 1200 baud: $result"
    [ "$(awk '{ print $1 }' read.txt | head -n "$at")" = "$(awk '{ print $1 }' nvram.txt | head -n "$at")" ] ||
        stop_test "a slot reported read holds a value the controller does not"
}

read_ended() {
    screen | grep -qE '^(Read ok|Read Error at adress [0-9]+dez)$' && tail_ends_with ">>"
}

# A failed read leaves a mix of new and old values: Write + Verify refuses it
# until a file is loaded (or a read succeeds).
case_write_after_failed_read() {
    cp "$core_expected/param_dos_realistic.txt" nvram.txt
    start_sim "$work/com1" --baud 1200 --nvram "$work/nvram.txt" --silent-at 12 --trace "$work/trace"
    start_at_prompt
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Read Error at adress 12dez" ">>"
    keys w
    wait_tail ">>Funktion:  Write + Verify NV-Ram" \
        "Write refused: the buffer holds a failed read (Read NV-Ram or Load File first)" ">>"
    grep -q W trace && stop_test "a write command went out"
    keys l
    answer_prompt "Filename (Return = Abbruch) :" missing.txt
    wait_tail "Load Error: cannot open file missing.txt" ">>"
    keys w
    wait_tail ">>Funktion:  Write + Verify NV-Ram" \
        "Write refused: the buffer holds a failed read (Read NV-Ram or Load File first)" ">>"
    cp "$core_expected/param_dos_realistic.txt" load.txt
    keys l
    answer_prompt "Filename (Return = Abbruch) :" load.txt
    wait_tail "Filename (Return = Abbruch) : load.txt" ">>"
    keys w
    wait_tail ">>Funktion:  Write + Verify NV-Ram" "Verify Error at adress 12dez" ">>"
    keys x
    expect_exit 0
    [ "$(grep -o 'W[0-9]* [0-9]*' trace | wc -l)" = 64 ] || stop_test "not the 64 writes after the load"
}

# The row of Show buffer for a buffer of zeros.
zero_rows=()
for row in 0 1 2 3 4 5 6 7; do
    zero_rows+=("$(for a in $(seq $((row * 8)) $((row * 8 + 7))); do printf '%2d:%5d ' "$a" 0; done | sed 's/ *$//')")
done

function_of() {
    case $1 in
        r) echo "Read NV-Ram" ;;
        w) echo "Write + Verify NV-Ram" ;;
        v) echo "Verify NV-Ram" ;;
    esac
}

case_load_errors() {
    start_sim "$work/com1" --baud 1200
    cp "$core_expected/param_dos_realistic.txt" good.txt
    values_file 1 2 12ab 4 >bad.txt
    values_file 1 70000 >big.txt
    # shellcheck disable=SC2016  # a hex number in the file, not a variable
    printf '$FF  first\r\n\r\n\t  17\r\n' >short.txt
    start_at_prompt
    keys l
    answer_prompt "Filename (Return = Abbruch) :" ""
    wait_tail ">>Funktion:  Load File" "Filename (Return = Abbruch) :" "Funktion abgebrochen" ">>"
    keys l
    answer_prompt "Filename (Return = Abbruch) :" nofile.txt
    wait_tail "Filename (Return = Abbruch) : nofile.txt" "Load Error: cannot open file nofile.txt" ">>"
    keys l
    answer_prompt "Filename (Return = Abbruch) :" good.txt
    wait_tail "Filename (Return = Abbruch) : good.txt" ">>"
    keys l
    answer_prompt "Filename (Return = Abbruch) :" bad.txt
    wait_tail "Filename (Return = Abbruch) : bad.txt" \
        "Load Error in bad.txt line 3: invalid numeric format, buffer unchanged" ">>"
    keys l
    answer_prompt "Filename (Return = Abbruch) :" big.txt
    wait_tail "Filename (Return = Abbruch) : big.txt" \
        "Load Error in big.txt line 2: value out of range, buffer unchanged" ">>"
    show_buffer_is good.txt
    # Blank lines are passed over, a short file leaves zeros and says so, $FF is hexadecimal.
    keys l
    answer_prompt "Filename (Return = Abbruch) :" short.txt
    wait_tail "Filename (Return = Abbruch) : short.txt" \
        "Load Warning: short.txt holds only 2 values, addresses from 2 on set to 0" ">>"
    { echo 255; echo 17; for a in $(seq 2 63); do echo 0; done; } >after.txt
    show_buffer_is after.txt
    # Lines ended by LF alone, as Linux editors write them, load whole.
    tr -d '\r' <good.txt >lf-only.txt
    keys l
    answer_prompt "Filename (Return = Abbruch) :" lf-only.txt
    wait_tail "Filename (Return = Abbruch) : lf-only.txt" ">>"
    show_buffer_is good.txt
    : >empty.txt
    keys l
    answer_prompt "Filename (Return = Abbruch) :" empty.txt
    wait_tail "Filename (Return = Abbruch) : empty.txt" \
        "Load Warning: empty.txt holds only 0 values, addresses from 0 on set to 0" ">>"
    keys x
    expect_exit 0
}

case_save_dialogue() {
    start_sim "$work/com1" --baud 1200
    start_at_prompt
    keys s
    answer_prompt "Filename:" /no-such-folder/x.txt
    wait_tail "Filename: /no-such-folder/x.txt" "Save Error: cannot create file /no-such-folder/x.txt" ">>"
    keys s
    answer_prompt "Filename:" /dev/full
    wait_tail "Filename: /dev/full" "Save Error: cannot finish writing file /dev/full" ">>"
    keys p
    answer_prompt "Filename:" /dev/full
    wait_tail "Filename: /dev/full" "Protocol Save Error: cannot finish writing file /dev/full" ">>"
    # An empty name puts the file on the screen.
    keys s
    answer_prompt "Filename:" ""
    wait_tail "    0   61" "    0   62" "    0   63" "Save ok" ">>"
    keys e
    answer_prompt "Filename:" ""
    wait_tail "    Rate 4:   0.00x" "    Rate 5:   0.00x" "♀Protocol Save ok" ">>"
    # Esc clears the typed line, Backspace takes back one character.
    keys s
    wait_until "the file prompt" tail_ends_with "Filename:"
    type_text "wrong.txt"
    wait_until "the typed name" tail_ends_with "Filename: wrong.txt"
    # A key that follows Esc at once is Alt with that key, as a terminal sends it.
    keys Escape
    wait_until "the cleared line" tail_ends_with "Filename:"
    type_text "edit.tyt"
    keys BSpace BSpace
    type_text "xt"
    wait_until "the edited name" tail_ends_with "Filename: edit.txt"
    keys Enter
    wait_tail "Filename: edit.txt" "Save ok" ">>"
    require_same_bytes "file under the edited name" "$core_expected/param_dos_zero.txt" edit.txt
    # shellcheck disable=SC2010,SC2012  # the test's own folder, plain names
    ! ls | grep -q '^wrong' || stop_test "a file under the cleared name: $(ls | tr '\n' ' ')"
    # Only the first 79 characters of a name are used.
    local long
    long=$(printf 'n%.0s' $(seq 1 100))
    keys s
    answer_prompt "Filename:" "$long"
    wait_tail "Save ok" ">>"
    [ -e "${long:0:79}" ] || stop_test "no file under the first 79 characters: $(ls)"
    keys x
    expect_exit 0
}

case_device_errors() {
    start_sim "$work/com1" --baud 1200
    start_at_prompt
    stop_sim
    # The write first: after the failed read, Write + Verify would be refused.
    keys w
    wait_tail ">>Funktion:  Write + Verify NV-Ram" "Send Error at adress 0dez: $work/com1: Input/output error" ">>"
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Send Error at adress 0dez: $work/com1: Input/output error" ">>"
    keys x
    expect_exit 0

    dos_start NVSERVICE_COM1="$work/missing"
    expect_exit 1
    grep -qxF "nvservice-dos: cannot open com1 ($work/missing, set by NVSERVICE_COM1): No such file or directory" stderr ||
        stop_test "start-up message: $(cat stderr)"
    check_terminal_restored
    touch plain-file
    dos_start NVSERVICE_COM1="$work/plain-file"
    expect_exit 1
    grep -qF "($work/plain-file, set by NVSERVICE_COM1): Inappropriate ioctl for device" stderr ||
        stop_test "start-up message: $(cat stderr)"
}

# COM1's UUCP lock file: a live holder is refused before the line is touched,
# a stale lock is taken over, and the lock goes after X and after Ctrl-C.
case_port_locks() {
    mkdir lock
    start_sim "$work/com1" --baud 1200 --trace "$work/trace"
    local lock
    lock=$work/lock/LCK..$(readlink "$work/com1" | sed 's|^/dev/||; s|/|_|g')
    sleep 600 &
    local holder=$!
    printf '%10d\n' "$holder" >"$lock"
    dos_start KT7_LOCK_DIR="$work/lock"
    expect_exit 1
    grep -qxF "$work/com1: belegt von sleep, Prozess $holder, Sperrdatei $lock" stderr ||
        stop_test "no line naming the lock's holder: $(cat stderr)"
    [ ! -s "$work/trace" ] || stop_test "sent to a port that another program holds: $(od -c "$work/trace")"
    [ "$(cat "$lock")" = "$(printf '%10d' "$holder")" ] || stop_test "the holder's lock file changed: $(cat "$lock")"
    check_terminal_restored

    kill "$holder"
    wait "$holder" 2>/dev/null
    start_at_prompt KT7_LOCK_DIR="$work/lock"
    local owner
    owner=$(tr -d ' \n' <"$lock")
    [ "$(cat "/proc/$owner/comm" 2>/dev/null)" = nvservice-dos ] ||
        stop_test "the stale lock was not taken over: it names $owner, the holder was $holder"
    keys x
    expect_exit 0
    [ ! -e "$lock" ] || stop_test "the lock file stayed after X"

    start_at_prompt KT7_LOCK_DIR="$work/lock"
    [ -e "$lock" ] || stop_test "no lock file while the port is open"
    keys C-c
    expect_exit 255
    [ ! -e "$lock" ] || stop_test "the lock file stayed after Ctrl-C"

    start_at_prompt KT7_LOCK_DIR="$work/lock"
    kill -TERM "$(tr -d ' \n' <"$lock")"
    local code
    code=$(wait_exit)
    [ "$code" != 0 ] || stop_test "exit code 0 after SIGTERM"
    [ ! -e "$lock" ] || stop_test "the lock file stayed after SIGTERM (exit code $code)"
}

# scripts/demo-dos works in a folder of its own, as scripts/demo does: what
# is saved lands there, not in the folder it was started from.
joined_tail_ends_with() {
    local last
    last=$(tmux -L "$socket" capture-pane -p -J | sed 's/[[:space:]]*$//' | grep -v '^$' | tail -n 1)
    [ "${last%"$1"}" != "$last" ]
}

case_demo_folder() {
    mkdir start
    run_in_screen "$socket" "$work/start" \
        "env LC_ALL=C.UTF-8 KT7_BUILD='$(dirname "$KT7_BIN")' '$tests_dos/../../scripts/demo-dos'; sleep 600"
    wait_until "the demo's introduction" tail_ends_with "X leaves."
    local demo
    # The shell's lines, joined where a long folder name wrapped them.
    demo=$(tmux -L "$socket" capture-pane -p -J | sed -n 's/^Demo folder: //p')
    [ -d "$demo" ] || stop_test "no demo folder named: '$demo'"
    keys Enter
    wait_prompt_row 17
    keys s
    answer_prompt "Filename:" "mine.txt"
    wait_tail "Save ok" ">>"
    keys x
    wait_until "the demo's end" joined_tail_ends_with "Demo folder with your files: $demo"
    [ -s "$demo/mine.txt" ] || stop_test "the saved file is not in the demo folder $demo"
    [ -z "$(ls -A start)" ] || stop_test "the demo left files where it was started: $(ls -A start)"
    rm -rf "$demo"
}

# A terminal named as COM1 gets its own settings back when the program ends,
# by X and by Ctrl-Break alike.
case_com_settings_restored() {
    local other=kt7com-$$-$RANDOM ending tty
    tmux -L "$other" new-session -d -x 80 -y 25 "sleep 600"
    tty=$(tmux -L "$other" display-message -p '#{pane_tty}')
    stty -F "$tty" -a >before.txt || stop_test "no settings of $tty"
    for ending in x C-c; do
        rm -f "$work/exit-code"
        tmux -L "$socket" new-session -d -x 80 -y 25 -c "$work" \
            "env LC_ALL=C.UTF-8 NVSERVICE_COM1=$tty '$KT7_BIN/nvservice-dos' 2>'$work/stderr'; echo \$? >'$work/exit-code'"
        wait_prompt_row 17
        keys "$ending"
        wait_exit >/dev/null
        stty -F "$tty" -a >after.txt
        cmp -s before.txt after.txt || { tmux -L "$other" kill-server; stop_test "after $ending: $(diff before.txt after.txt)"; }
    done
    tmux -L "$other" kill-server
}

# A controller's start-up banner while the program waits at its first prompt:
# as on the PC it has come and gone through the chip by the next command, and
# every slot reads as itself.
case_startup_burst() {
    cp "$core_expected/param_dos_realistic.txt" nvram.txt
    start_sim "$work/com1" --baud 1200 --nvram "$work/nvram.txt" --burst "1500:KT7 ready v1.23\r\n"
    start_at_prompt
    # Long enough for the 16 characters 1.5 s after the simulator started.
    sleep 3
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Read ok" ">>"
    show_buffer_is "$core_expected/param_dos_realistic.txt"
    keys x
    expect_exit 0
}

# A controller that answers each write with a line of its own: the answers do
# not pile up for the reads that follow.
case_write_answer() {
    cp "$core_expected/param_dos_realistic.txt" nvram.txt
    start_sim "$work/com1" --baud 1200 --nvram "$work/nvram.txt" --write-answer 00000
    start_at_prompt
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Read ok" ">>"
    keys w
    wait_tail ">>Funktion:  Write + Verify NV-Ram" "Write + Verify ok" ">>"
    for _ in 1 2; do
        keys v
        wait_tail ">>Funktion:  Verify NV-Ram" "Verify ok" ">>"
    done
    keys x
    expect_exit 0
}

# The PC's keys and nothing more: Alt and a letter (Esc and the letter from a
# terminal) is 0 and the Alt scan code, which names no command; the extended
# keys give their scan codes; Ctrl-Z and Ctrl-\ are plain keys. Each row: the
# tmux key and how many keys the program reads for it (each shows a prompt).
case_pc_keys() {
    start_sim "$work/com1" --baud 1200 --trace "$work/trace"
    start_at_prompt
    local key count prompts=1 row
    while read -r key count; do
        keys "$key"
        prompts=$((prompts + count))
        row=$(printf '>>%.0s' $(seq 1 "$prompts"))
        wait_until "$key as $count keys" row_is 17 "$row"
    done <<'KEYS'
M-w 2
M-x 2
M-W 2
F11 2
F12 2
BTab 2
C-Right 2
C-PPage 2
M-Up 2
C-z 1
C-\ 1
KEYS
    # F5 is 0 and 63, the character "?": the help.
    keys F5
    wait_tail "${help_rows[@]}" ">>"
    # Alt-1 is 0 and 120, the letter x.
    keys M-1
    expect_exit 0
    printf '\r' | cmp - "$work/trace" || stop_test "wire bytes other than the start-up CR: $(od -c "$work/trace")"
}

# The screen as DOS leaves it: after X cleared, the cursor in row 1, column 1;
# after Ctrl-Break as it was. Nothing of what stood there before comes back.
case_screen_left() {
    start_sim "$work/com1" --baud 1200
    local ending
    for ending in x C-c; do
        rm -f exit-code
        # A new server for each run: one started on the socket of a server that
        # is still going away may go down with it.
        tmux -L "$socket" kill-server 2>/dev/null
        socket=kt7dos-$$-$RANDOM
        run_in_screen "$socket" "$work" "printf 'before the program\n'; env LC_ALL=C.UTF-8 NVSERVICE_COM1='$work/com1' \
            '$KT7_BIN/nvservice-dos'; echo \$? >'$work/exit-code'; exec sleep 600"
        wait_prompt_row 17
        keys q
        wait_row 17 ">>>>"
        keys "$ending"
        wait_exit >/dev/null
        if [ "$ending" = x ]; then
            [ -z "$(screen | tr -d '\n')" ] || stop_test "the screen after X is not empty"
            [ "$(tmux -L "$socket" display -p '#{cursor_x},#{cursor_y}')" = 0,0 ] || stop_test "cursor after X"
        else
            screen | grep -q "before the program" && stop_test "the earlier screen came back"
            [ "$(screen | sed -n 17p)" = ">>>>" ] || stop_test "the screen changed at Ctrl-Break"
            [ "$(tmux -L "$socket" display -p '#{cursor_x},#{cursor_y}')" = 4,16 ] || stop_test "cursor after Ctrl-Break"
        fi
    done
}

# The end of the input leaves the program as X does: at the first prompt
# (no terminal on standard input) and at a file prompt (a pipe that closes).
case_input_ends() {
    start_sim "$work/com1" --baud 1200 --trace "$work/trace"
    dos_start_with_input /dev/null
    expect_exit 0
    mkfifo keys.fifo
    dos_start_with_input keys.fifo
    exec 3>keys.fifo
    wait_prompt_row 17
    printf s >&3
    wait_until "the file prompt" tail_ends_with "Filename:"
    exec 3>&-
    expect_exit 0
    screen | grep -q "Save ok" && stop_test "a save at the end of the input"
    printf '\r\r' | cmp - "$work/trace" || stop_test "wire bytes other than the two start-up CRs: $(od -c "$work/trace")"
    # An argument is not used, and said to be so once the screen is given back.
    dos_start_with_input /dev/null ttyUSB0
    expect_exit 0
    grep -qF "nvservice-dos takes no arguments, so ttyUSB0 was not used: COM1 is the device that NVSERVICE_COM1 names" \
        "$work/stderr" || stop_test "an argument without a word: $(cat "$work/stderr")"
    printf '\r\r\r' | cmp - "$work/trace" || stop_test "the run with an argument did not use COM1: $(od -c "$work/trace")"
}

# dos_start_with_input FILE [ARGUMENT]: the program reading its keys from FILE.
dos_start_with_input() {
    rm -f "$work/exit-code"
    run_in_screen "$socket" "$work" \
        "env LC_ALL=C.UTF-8 NVSERVICE_COM1='$work/com1' '$KT7_BIN/nvservice-dos' ${2:-} <'$1' 2>'$work/stderr'; echo \$? >'$work/exit-code'; exec sleep 600"
}

# SIGHUP and SIGTERM give the terminal back, each with its own exit code.
case_end_signals() {
    start_sim "$work/com1" --baud 1200
    local signal code
    for signal in TERM:143 HUP:129; do
        code=${signal#*:}
        start_at_prompt
        kill "-${signal%:*}" "$(program_pid)"
        expect_exit "$code"
        check_terminal_restored
    done
}

program_pid() {
    local shell
    shell=$(tmux -L "$socket" display -p '#{pane_pid}')
    pgrep -P "$shell" nvservice-dos
}

# A device that takes nothing: the write gives up with the Send Error line
# (here the start-up's) and Ctrl-Break ends a write that waits.
case_blocked_write() {
    start_sim "$work/com1" --baud 1200
    python3 -c 'import os, sys, termios; fd = os.open(sys.argv[1], os.O_WRONLY | os.O_NOCTTY); termios.tcflow(fd, termios.TCOOFF)' \
        "$work/com1" || stop_test "the line cannot be stopped"
    dos_start
    wait_tail "Send Error: $work/com1: the device took no characters for too long" ">>"
    keys r
    wait_tail ">>Funktion:  Read NV-Ram"
    keys C-c
    expect_exit 255
    check_terminal_restored
}

# The device is the program's alone while it runs: a program that takes
# neither the lock nor the device for itself cannot open it either (root
# can, whatever the device says, so the open is tried as another user).
case_exclusive_device() {
    start_sim "$work/com1" --baud 1200
    start_at_prompt
    local device opener=()
    device=$(readlink -f "$work/com1")
    if [ "$(id -u)" = 0 ]; then
        command -v setpriv >/dev/null || { echo "SKIP: no setpriv to open the device as another user"; exit 77; }
        chmod o+rw "$device"
        opener=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    fi
    # shellcheck disable=SC2016  # expanded by the shell that runs it
    local open_device='exec 3<>"$1"'
    "${opener[@]}" /bin/sh -c "$open_device" sh "$device" 2>open.err && stop_test "another program opened $device"
    grep -q "Device or resource busy" open.err || stop_test "not refused as busy: $(cat open.err)"
    keys x
    expect_exit 0
    "${opener[@]}" /bin/sh -c "$open_device" sh "$device" || stop_test "the device stayed exclusive after X"
}

dos_setup
"case_$1"
echo "PASS: $1"
