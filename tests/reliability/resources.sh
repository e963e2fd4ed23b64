#!/usr/bin/env bash
# Files and resources, both programs: resources.sh CASE
#   console_files, dos_files       a full disk, a read-only folder and a folder as file name
#                                  give their error line, never a success
#   console_descriptors,
#   dos_descriptors                1000 save commands (and loads, reports, failed saves)
#                                  in one session leave no descriptor open
#   full_disk                      a disk that fills up during a save over an old file: the
#                                  error line, and the old file as it was, in both programs
#   no_inode                       a save over an old file where no new file can be made (no
#                                  free inode) is refused and the old file kept, in both programs
#   busy_port                      a port that one program holds is refused to the other
#                                  program and to a second copy of the same one
set -uo pipefail
source "$(dirname "$0")/lib.sh"

# --- full disk, read-only folder, folder as file name -------------------------

case_console_files() {
    read_only_folder ro || { echo "SKIP: no read-only folder can be made here"; exit 77; }
    mkdir folder
    # An invalid port: the file commands must not need the controller.
    printf 'S ro/a.txt\nP ro/p.txt\nE ro/e.txt\nS folder\nP folder\nE folder\nP /dev/full\nE /dev/full\nS /dev/full\nS good.txt\nx\n' >keys.txt
    timeout $((120 * slow)) "${RO_RUN[@]}" "$KT7_BIN/nvservice" ./no-port <keys.txt >out.txt 2>&1
    local status=$?
    [ "$status" -eq 0 ] || stop_test "nvservice exit status $status: $(cat out.txt)"
    local expected
    expected=$(printf '%s\n' \
        "writeParameterFile(ro/a.txt)" "Fehler beim Anlegen von ro/a.txt!" \
        "saveGerProtFile(ro/p.txt)" "Fehler beim Anlegen von ro/p.txt!" \
        "saveEngProtFile(ro/e.txt)" "Fehler beim Anlegen von ro/e.txt!" \
        "writeParameterFile(folder)" "Fehler beim Anlegen von folder!" \
        "saveGerProtFile(folder)" "Fehler beim Anlegen von folder!" \
        "saveEngProtFile(folder)" "Fehler beim Anlegen von folder!" \
        "saveGerProtFile(/dev/full)" "Fehler beim Schreiben von /dev/full!" \
        "saveEngProtFile(/dev/full)" "Fehler beim Schreiben von /dev/full!" \
        "writeParameterFile(/dev/full)" "Fehler beim Schreiben von /dev/full!" \
        "writeParameterFile(good.txt)")
    # Each command's line, then its error line (the good save has none).
    local actual
    actual=$(tr -d '\r' <out.txt | sed 's/^>>//; s/^Filename: //' |
        grep -E '^(writeParameterFile|saveGerProtFile|saveEngProtFile|Fehler beim (Anlegen|Schreiben))')
    [ "$actual" = "$expected" ] || stop_test "console lines:
$actual
--- expected:
$expected"
    [ -z "$(ls -A folder)" ] || stop_test "something was written into the folder: $(ls -A folder)"
    [ "$(wc -l <good.txt)" -eq 64 ] || stop_test "the good save after the failures is not whole"
    grep -q 'Fehler beim Anlegen von ro/a.txt!' kt7.log || stop_test "the failure is not in kt7.log"
}

# Starts nvservice-dos in tmux; with RO_RUN set, where the read-only folder holds.
dos_start_prefixed() {
    local prefix=""
    [ ${#RO_RUN[@]} -gt 0 ] && prefix="unshare -m sh -c 'mount -t tmpfs -o ro tmpfs $work/ro && exec \"\$0\"'"
    printf '#!/bin/sh\nexec env LC_ALL=C.UTF-8 NVSERVICE_COM1=%s %s\n' "$work/com1" "$KT7_BIN/nvservice-dos" >dos.sh
    chmod +x dos.sh
    run_in_screen "$socket" "$work" \
        "$prefix $work/dos.sh 2>'$work/stderr'; echo \$? >'$work/exit-code'"
}

dos_save_fails() {
    local key=$1 name=$2 message=$3
    keys "$key"
    answer_prompt "Filename:" "$name"
    wait_tail "Filename: $name" "$message" ">>"
}

case_dos_files() {
    read_only_folder ro || { echo "SKIP: no read-only folder can be made here"; exit 77; }
    mkdir folder
    start_sim "$work/com1" --baud 1200
    dos_start_prefixed
    wait_prompt_row 17
    dos_save_fails s ro/a.txt "Save Error: cannot create file ro/a.txt"
    dos_save_fails p ro/p.txt "Protocol Save Error: cannot create file ro/p.txt"
    dos_save_fails e ro/e.txt "Protocol Save Error: cannot create file ro/e.txt"
    dos_save_fails s folder "Save Error: cannot create file folder"
    dos_save_fails p folder "Protocol Save Error: cannot create file folder"
    dos_save_fails e /dev/full "Protocol Save Error: cannot finish writing file /dev/full"
    keys l
    answer_prompt "Filename (Return = Abbruch) :" folder
    wait_tail "Filename (Return = Abbruch) : folder" "Load Error: cannot read file folder, buffer unchanged" ">>"
    keys s
    answer_prompt "Filename:" good.txt
    wait_tail "Filename: good.txt" "Save ok" ">>"
    keys x
    [ "$(wait_exit)" = 0 ] || stop_test "exit code $(cat exit-code)"
    [ -z "$(ls -A folder)" ] || stop_test "something was written into the folder: $(ls -A folder)"
    [ "$(wc -l <good.txt)" -eq 64 ] || stop_test "the good save after the failures is not whole"
}

# --- a disk that fills up during a save ---------------------------------------

# The file-size limit fails every write past 1 KiB (the files are about 2 KB
# each) as a full disk would; SIGXFSZ is ignored so that the write fails.
limited() {
    printf '#!/bin/bash\ntrap "" XFSZ\nulimit -f 1\nexec "$@"\n' >limited.sh
    chmod +x limited.sh
    echo "$work/limited.sh"
}

old_files_unchanged() {
    local name
    for name in "$@"; do
        [ "$(cat "$name")" = "old $name" ] || stop_test "$name is no longer the old file: $(head -c 200 "$name")"
    done
    [ -z "$(find . -name 'kt7~*')" ] || stop_test "a new file was left behind: $(find . -name 'kt7~*')"
}

case_full_disk() {
    local name
    for name in p.txt g.txt e.txt dp.txt dg.txt de.txt; do echo "old $name" >"$name"; done
    printf 'S p.txt\nP g.txt\nE e.txt\nx\n' >keys.txt
    timeout $((120 * slow)) "$(limited)" "$KT7_BIN/nvservice" ./no-port <keys.txt >out.txt 2>&1
    for name in p.txt g.txt e.txt; do
        grep -qF "Fehler beim Schreiben von $name!" out.txt || stop_test "no error line for $name: $(cat out.txt)"
    done
    old_files_unchanged p.txt g.txt e.txt

    start_sim "$work/com1"
    printf '#!/bin/sh\nexec env LC_ALL=C.UTF-8 NVSERVICE_COM1=%s %s %s\n' "$work/com1" "$(limited)" \
        "$KT7_BIN/nvservice-dos" >dos.sh
    chmod +x dos.sh
    run_in_screen "$socket" "$work" "$work/dos.sh 2>'$work/stderr'; echo \$? >'$work/exit-code'"
    wait_prompt_row 17
    dos_save_fails s dp.txt "Save Error: cannot finish writing file dp.txt"
    dos_save_fails p dg.txt "Protocol Save Error: cannot finish writing file dg.txt"
    dos_save_fails e de.txt "Protocol Save Error: cannot finish writing file de.txt"
    keys x
    [ "$(wait_exit)" = 0 ] || stop_test "exit code $(cat exit-code)"
    old_files_unchanged dp.txt dg.txt de.txt
}

# --- no free inode: no new file beside the old one ------------------------------

# A tmpfs on fs/ holding the old files and nothing more: no inode is left.
mount_full_of_inodes() {
    mkdir fs
    mount -t tmpfs -o size=1m,nr_inodes=16 kt7test fs || stop_test "cannot mount a tmpfs on fs"
    local name i=0
    for name in "$@"; do echo "old $name" >"fs/$name"; done
    while touch "fs/filler$i" 2>/dev/null; do i=$((i + 1)); done
}

# The blocks are free: each save writes its whole content into the old file.
case_no_inode() {
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: mounting a small file system needs root"; exit 77; }
    RO_RUN=()
    mount_full_of_inodes p.txt g.txt dp.txt dg.txt
    trap 'cd /; umount "$work/fs" 2>/dev/null; dos_cleanup' EXIT
    printf 'S fs/p.txt\nP fs/g.txt\nS p-ref.txt\nP g-ref.txt\nx\n' >keys.txt
    timeout $((120 * slow)) "$KT7_BIN/nvservice" ./no-port <keys.txt >out.txt 2>&1
    cmp -s fs/p.txt p-ref.txt || stop_test "fs/p.txt is not the saved file: $(head -c 200 fs/p.txt)"
    cmp -s fs/g.txt g-ref.txt || stop_test "fs/g.txt is not the saved report: $(head -c 200 fs/g.txt)"
    start_sim "$work/com1" --baud 1200
    dos_start_prefixed
    wait_prompt_row 17
    dos_save_fails s fs/dp.txt "Save ok"
    dos_save_fails p fs/dg.txt "Protocol Save ok"
    dos_save_fails s dp-ref.txt "Save ok"
    dos_save_fails p dg-ref.txt "Protocol Save ok"
    keys x
    [ "$(wait_exit)" = 0 ] || stop_test "exit code $(cat exit-code)"
    cmp -s fs/dp.txt dp-ref.txt && cmp -s fs/dg.txt dg-ref.txt || stop_test "nvservice-dos: the files in fs/ are not the saved ones"
    [ -z "$(find fs -name 'kt7~*')" ] || stop_test "a new file was left behind: $(find fs -name 'kt7~*')"
}

# Neither inode nor block free: refused before the old file is touched.
case_no_inode_no_block() {
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: mounting a small file system needs root"; exit 77; }
    RO_RUN=()
    mkdir fs
    mount -t tmpfs -o size=64k,nr_inodes=16 kt7test fs || stop_test "cannot mount a tmpfs on fs"
    trap 'cd /; umount "$work/fs" 2>/dev/null; dos_cleanup' EXIT
    : >fs/p.txt
    head -c 1m /dev/zero >fs/filler 2>/dev/null
    local i=0
    while touch "fs/filler$i" 2>/dev/null; do i=$((i + 1)); done
    printf 'S fs/p.txt\nx\n' >keys.txt
    timeout $((120 * slow)) "$KT7_BIN/nvservice" ./no-port <keys.txt >out.txt 2>&1
    grep -qF "Fehler beim Schreiben von fs/p.txt: kein Platz fuer den neuen Inhalt, die alte Datei bleibt erhalten!" out.txt ||
        stop_test "no refusal: $(cat out.txt)"
    [ ! -s fs/p.txt ] || stop_test "the old file was written into: $(head -c 200 fs/p.txt)"
}

# --- descriptors after 1000 saves ---------------------------------------------

same_descriptors() {
    [ "$1" = "$2" ] || stop_test "descriptors before:
$1
after:
$2"
}

case_console_descriptors() {
    start_sim ./ttyKT7
    console_start session ./ttyKT7
    wait_for_text session.out "geoeffnet"
    keyed_type 'B\n'
    wait_for_text session.out ">>" 2
    local before after i
    before=$(descriptors_of "$KEYED_PID")
    for i in $(seq 1 1000); do
        keyed_type 'S a.txt\n'
        if [ $((i % 10)) -eq 0 ]; then keyed_type 'L a.txt\nP p.txt\nE e.txt\nS nodir/x.txt\nL missing.txt\n'; fi
    done
    wait_for_text session.out "writeParameterFile(nodir/x.txt)" 100
    wait_for_text session.out "readParameterFile(missing.txt)" 100
    wait_for_text session.out "Fehler beim Oeffnen von missing.txt!" 100
    after=$(descriptors_of "$KEYED_PID")
    same_descriptors "$before" "$after"
    [ "$(grep -oF 'writeParameterFile(a.txt)' session.out | wc -l)" -eq 1000 ] || stop_test "not 1000 saves"
    keyed_type 'x\n'
    keyed_end
    [ "$KEYED_STATUS" -eq 0 ] || stop_test "nvservice exit status $KEYED_STATUS"
}

case_dos_descriptors() {
    start_sim "$work/com1" --baud 1200
    dos_start
    wait_prompt_row 17
    local pid before after i
    pid=$(dos_pid)
    [ -n "$pid" ] || stop_test "no nvservice-dos process"
    before=$(descriptors_of "$pid")
    # Typed ahead in blocks: the program reads one key and one line at a time.
    for i in $(seq 1 100); do
        type_text "$(printf 'sa.txt\rsnodir/x.txt\r%.0s' $(seq 1 10))"
        [ $((i % 10)) -eq 0 ] && type_text "$(printf 'la.txt\rpp.txt\ree.txt\rlmissing.txt\r')"
    done
    keys b
    # The listing comes last, once every command before it has run.
    wait_until "the listing after the saves" tail_is_listing
    after=$(descriptors_of "$pid")
    same_descriptors "$before" "$after"
    keys x
    [ "$(wait_exit)" = 0 ] || stop_test "exit code $(cat exit-code)"
    [ "$(wc -l <a.txt)" -eq 64 ] || stop_test "a.txt is not whole"
}

tail_is_listing() {
    local last
    last=$(screen | grep -v '^$' | tail -n 2 | head -n 1)
    [[ $last == "56:"* ]] && screen | grep -v '^$' | tail -n 1 | grep -qx '>>'
}

# --- busy port ----------------------------------------------------------------

case_busy_port() {
    # Unpaced for nvservice: a paced simulator that a loaded machine wakes late
    # sends a reply's CR LF after nvservice's 11 ms purge has ended, and the
    # next reply is then out of step, as a late tail would be on a real line.
    start_sim "$work/com1"
    # nvservice holds the port: a second nvservice and nvservice-dos are refused.
    console_start first ./com1
    wait_for_text first.out "geoeffnet"
    printf 'x\n' >x.txt
    timeout $((60 * slow)) "$KT7_BIN/nvservice" ./com1 <x.txt >second.out 2>&1
    grep -qF "Fehler beim Oefnnen von ./com1!" second.out || stop_test "second nvservice: $(cat second.out)"
    dos_start
    [ "$(wait_exit)" = 1 ] || stop_test "nvservice-dos beside nvservice: exit code $(cat exit-code)"
    grep -qF "Device or resource busy" stderr || stop_test "nvservice-dos beside nvservice: $(cat stderr)"
    keyed_type 'R\nS read.txt\nx\n'
    keyed_end
    [ "$KEYED_STATUS" -eq 0 ] || stop_test "first nvservice: exit status $KEYED_STATUS"
    grep -q 'readCompleteRam() failed' first.out && { cat first.out >&2; stop_test "the holder's read was disturbed"; }
    stop_sim

    # nvservice-dos holds the port: nvservice and a second nvservice-dos are refused.
    start_sim "$work/com1" --baud 1200
    rm -f exit-code
    dos_start
    wait_prompt_row 17
    timeout $((60 * slow)) "$KT7_BIN/nvservice" ./com1 <x.txt >beside-dos.out 2>&1
    grep -qF "Fehler beim Oefnnen von ./com1!" beside-dos.out || stop_test "nvservice beside nvservice-dos: $(cat beside-dos.out)"
    local second=kt7dos2-$$-$RANDOM
    run_in_screen "$second" "$work" \
        "env NVSERVICE_COM1='$work/com1' '$KT7_BIN/nvservice-dos' 2>'$work/stderr2'; echo \$? >'$work/exit-code2'"
    wait_until "the second nvservice-dos to end" test -e exit-code2
    tmux -L "$second" kill-server 2>/dev/null
    [ "$(cat exit-code2)" = 1 ] || stop_test "second nvservice-dos: exit code $(cat exit-code2)"
    grep -qF "Device or resource busy" stderr2 || stop_test "second nvservice-dos: $(cat stderr2)"
    keys r
    wait_tail ">>Funktion:  Read NV-Ram" "Read ok" ">>"
    keys x
    [ "$(wait_exit)" = 0 ] || stop_test "the holder nvservice-dos: exit code $(cat exit-code)"
}

dos_setup
"case_$1"
echo "PASS: $1"
