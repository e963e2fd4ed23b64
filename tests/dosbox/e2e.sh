#!/usr/bin/env bash
# End-to-end cases of the DOS build of nvservice-dos in DOSBox against
# kt7-sim: e2e.sh CASE (glyphs learns the font that the other cases read with).
set -uo pipefail
source "$(dirname "$0")/lib.sh"

start_at_prompt() {
    dosbox_start "$@"
    wait_row 17 ">>"
}

case_glyphs() {
    learn_glyphs
}

case_start_screen_and_keys() {
    start_at_prompt --trace "$work/trace"
    check_start_screen
    # Everything is written in the attribute found at start, low intensity: grey on black.
    cells | sed -n '1,17p' | tr ' ' '\n' | grep -v ':0-$' | grep -qv ':07$' &&
        stop_test "a cell not grey on black: $(cells | sed -n '1,17p' | tr ' ' '\n' | grep -v ':0-$' | grep -v ':07$' | head -3)"

    keys q shift+q 1
    wait_row 17 ">>>>>>>>"
    # Cursor up comes as 0 and scan code 72, the letter H.
    keys Up
    wait_tail ">>>>>>>>>>" "${help_rows[@]}" ">>"
    type_text '?'
    wait_tail "${help_rows[@]}" ">>" "${help_rows[@]}" ">>"
    keys x
    expect_exit 0
    # X clears the screen.
    [ -z "$(screen | tr -d '\n')" ] || stop_test "screen after X not clear"
    release_hold
    stop_sim
    # Nothing but the start-up carriage return went to the controller.
    printf '\r' | cmp - "$work/trace" || stop_test "wire bytes other than the start-up CR: $(od -c "$work/trace")"
}

case_transfers_and_files() {
    cp "$core_expected/param_dos_realistic.txt" "$work/nvram.txt"
    start_at_prompt --nvram "$work/nvram.txt" --trace "$work/trace"
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Read ok" ">>"
    show_buffer_is "$core_expected/param_dos_realistic.txt"
    # Each saving command against the expected file of the DOS form, byte for byte.
    local saves=(
        "s|Funktion:  Save File|SAVED.TXT|Save ok|param_dos_realistic.txt"
        "p|Funktion:  Save German Protocol File|GER.TXT|Protocol Save ok|report_german_dos_realistic.txt"
        "shift+e|Funktion:  Save English Protocol File|ENG.TXT|Protocol Save ok|report_english_dos_realistic.txt"
    )
    local save key title name result expected
    for save in "${saves[@]}"; do
        IFS='|' read -r key title name result expected <<<"$save"
        keys "$key"
        answer_prompt "Filename:" "$name"
        wait_tail ">>$title" "Filename: $name" "$result" ">>"
        require_same_bytes "$title" "$core_expected/$expected" "$drive/$name"
    done
    # Insert comes as 0 and scan code 82, the letter R.
    keys Insert
    wait_tail ">>>>Funktion:  Read NV-Ram" "Read ok" ">>"
    keys shift+x
    expect_exit 0
    release_hold
    stop_sim
    { printf '\r'; read_commands; read_commands; } | cmp - "$work/trace" || stop_test "wire bytes of two reads"
}

# The controller answers each write with CR LF, at 1200 baud: that answer to
# the last write must not spoil the first verify read.
case_write_and_verify() {
    cp "$core_expected/param_dos_realistic.txt" "$work/nvram.txt"
    local values=() a
    for a in $(seq 0 63); do values+=($(((a * 1021 + 7) % 65536))); done
    values[7]=4321
    values[63]=65535
    values_file "${values[@]}" >"$drive/LOAD.TXT"
    start_at_prompt --nvram "$work/nvram.txt" --trace "$work/trace"
    keys l
    answer_prompt "Filename (Return = Abbruch) :" LOAD.TXT
    wait_tail ">>Funktion:  Load File" "Filename (Return = Abbruch) : LOAD.TXT" ">>"
    keys v
    wait_tail ">>Funktion:  Verify NV-Ram" "Verify Error at adress 0dez" "Buffer: 7  NV-Ram: 200" ">>"
    keys w
    wait_tail ">>Funktion:  Write + Verify NV-Ram" "Write + Verify ok" ">>"
    keys v
    wait_tail ">>Funktion:  Verify NV-Ram" "Verify ok" ">>"
    keys x
    expect_exit 0
    release_hold
    stop_sim
    [ "$(awk '{ print $1 }' "$work/nvram.txt")" = "$(printf '%s\n' "${values[@]}")" ] ||
        stop_test "controller memory after the write: $(awk '{ printf "%s ", $1 }' "$work/nvram.txt")"
    local writes
    writes=$(for a in $(seq 0 63); do printf 'W%d %d\r' "$a" "${values[$a]}"; done)
    [[ $writes == *$'W7 4321\r'* ]] || stop_test "no W7 4321 among the writes"
    { printf '\rR0\rR0\r%s' "$writes"; read_commands; read_commands; } | cmp - "$work/trace" ||
        stop_test "wire bytes of write and verify"
}

case_no_controller() {
    start_at_prompt --silent --trace "$work/trace"
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Read Error at adress 0dez" ">>"
    keys v
    wait_tail ">>Funktion:  Verify NV-Ram" "Verify Error at adress 0dez" "Buffer: 0  NV-Ram: $no_answer" ">>"
    values_file 5 >"$drive/FIVE.TXT"
    keys l
    answer_prompt "Filename (Return = Abbruch) :" FIVE.TXT
    wait_tail "Filename (Return = Abbruch) : FIVE.TXT" \
        "Load Warning: FIVE.TXT holds only 1 values, addresses from 1 on set to 0" ">>"
    keys w
    wait_tail ">>Funktion:  Write + Verify NV-Ram" "Verify Error at adress 0dez" ">>"
    keys x
    expect_exit 0
    release_hold
    stop_sim
    local a writes
    writes=$(printf 'W0 5\r'; for a in $(seq 1 63); do printf 'W%d 0\r' "$a"; done)
    # Each failed read ends with a lone CR for a reply that may still come.
    printf '\rR0\r\rR0\r\rR0\r\r%sR0\r\r' "$writes" | cmp - "$work/trace" || stop_test "wire bytes without a controller"
}

case_silent_slot() {
    cp "$core_expected/param_dos_realistic.txt" "$work/nvram.txt"
    local sevens=() a
    for a in $(seq 0 63); do sevens+=(7); done
    values_file "${sevens[@]}" >"$drive/SEVENS.TXT"
    start_at_prompt --nvram "$work/nvram.txt" --silent-at 12
    keys l
    answer_prompt "Filename (Return = Abbruch) :" SEVENS.TXT
    wait_tail "Filename (Return = Abbruch) : SEVENS.TXT" ">>"
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Read Error at adress 12dez" ">>"
    # Slots 0 to 11 read; 12, which gave no value, holds 0, the rest are as before.
    { head -n 12 "$core_expected/param_dos_realistic.txt"; echo 0; for a in $(seq 13 63); do echo 7; done; } >"$work/after.txt"
    show_buffer_is "$work/after.txt"
    keys x
    expect_exit 0
}

# Ctrl-C (DOSBox 0.74 has no Ctrl-Break key) ends the program at once with
# 255, at a key read and at a screen output; the screen stays as it was.
case_break() {
    start_at_prompt
    keys h
    wait_tail ">>" "${help_rows[@]}" ">>"
    keys ctrl+c
    expect_exit 255
    tail_is ">>" "${help_rows[@]}" ">>" || stop_test "the screen changed at Ctrl-C"
    release_hold
    stop_sim

    # The 64 writes take seconds at 1200 baud: Ctrl-C among them ends the
    # program at the screen output that follows.
    rm "$drive/EXITCODE.TXT"
    start_at_prompt --silent
    keys w
    wait_tail ">>Funktion:  Write + Verify NV-Ram"
    keys ctrl+c
    expect_exit 255
    tail_is ">>Funktion:  Write + Verify NV-Ram" || stop_test "output after Ctrl-C"
}

# Without \COMMAND.COM no MODE runs: start-up goes on with the chip as it was.
case_no_interpreter() {
    start_at_prompt --no-interpreter --reply 00042
    [ ! -e "$drive/COMMAND.COM" ] || stop_test "COMMAND.COM on the drive"
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Read ok" ">>"
    keys x
    expect_exit 0
}

case_file_errors() {
    cp "$core_expected/param_dos_realistic.txt" "$drive/GOOD.TXT"
    values_file 1 2 12ab 4 >"$drive/BAD.TXT"
    values_file 1 70000 >"$drive/BIG.TXT"
    start_at_prompt
    local loads=(
        "|Funktion abgebrochen"
        "NOFILE.TXT|Load Error: cannot open file NOFILE.TXT"
        "GOOD.TXT|"
        "BAD.TXT|Load Error in BAD.TXT line 3: invalid numeric format, buffer unchanged"
        "BIG.TXT|Load Error in BIG.TXT line 2: value out of range, buffer unchanged"
    )
    local load name message
    for load in "${loads[@]}"; do
        IFS='|' read -r name message <<<"$load"
        keys l
        answer_prompt "Filename (Return = Abbruch) :" "$name"
        if [ -n "$message" ]; then
            wait_tail "Filename (Return = Abbruch) :${name:+ $name}" "$message" ">>"
        else
            wait_tail "Filename (Return = Abbruch) : $name" ">>"
        fi
    done
    show_buffer_is "$drive/GOOD.TXT"
    keys s
    answer_prompt "Filename:" 'NODIR\X.TXT'
    wait_tail 'Filename: NODIR\X.TXT' 'Save Error: cannot create file NODIR\X.TXT' ">>"
    keys x
    expect_exit 0
}

# --help and --version from the DOS command line, to standard output in text
# mode (CR LF); neither opens COM1 or touches the screen.
case_help_and_version() {
    cp "$KT7_DOS_BIN/NVSDOS.COM" "$drive/"
    port=
    printf '%s\n' 'NVSDOS.COM --help >HELP.TXT' 'NVSDOS.COM   --version >VERSION.TXT' 'echo done >DONE.TXT' \
        'exit' | write_dosbox_conf
    run_dosbox
    poll_until "$deadline_seconds" test -s "$drive/DONE.TXT" || stop_test "the autoexec did not finish"
    grep -qE $'^nvservice-dos [0-9]+\\.[0-9]+\\.[0-9]+\r$' "$drive/VERSION.TXT" ||
        stop_test "version: $(od -c "$drive/VERSION.TXT" | head -3)"
    [ "$(wc -l <"$drive/VERSION.TXT")" = 1 ] || stop_test "version: more than one line"
    grep -q $'[^\r]$' "$drive/HELP.TXT" && stop_test "help lines without CR LF"
    local text
    for text in "usage: nvservice-dos" "the system's serial device COM1." "  X   = Exit" \
        "Exit status: 0 after X, 1 when COM1 cannot be opened, 255 after Ctrl-C."; do
        grep -qF "$text" "$drive/HELP.TXT" || stop_test "help without '$text': $(cat "$drive/HELP.TXT")"
    done
}

dosbox_setup
"case_$1"
echo "PASS: $1"
