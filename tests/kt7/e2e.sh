#!/usr/bin/env bash
# End-to-end tests of kt7 against kt7-sim on a pseudo-terminal:
#   e2e.sh CASE   (see the case functions below)
source "$(dirname "$0")/lib.sh"

# exit_table LABEL: rows "STATUS ARGS..." on standard input, @PORT@ for the
# port; each row is one kt7 run whose exit status must be STATUS.
exit_table() {
    local label=$1 status args row=0
    while read -r status args; do
        [ -z "$status" ] && continue
        row=$((row + 1))
        local -a argv
        read -ra argv <<<"${args//@PORT@/$port}"
        run_kt7 "$label-$row" "${argv[@]}"
        if [ "$(cat "$label-$row.rc")" = "$status" ]; then
            pass "$label: kt7 $args: exit $status"
        else
            count_failure "$label: kt7 $args: exit $(cat "$label-$row.rc"), expected $status"
            sed 's/^/    /' "$label-$row.err" >&2
        fi
    done
}

case_good() {
    sim
    make_changed_file
    cp "$controller" same.txt
    sed '50s/^ *[0-9]*/ 4321/' "$controller" >clock.txt
    exit_table clock <<'ROWS'
0 verify @PORT@ clock.txt
1 verify @PORT@ clock.txt --include-clock
ROWS
    contains "verify leaves the clock out" clock-1.out 'left out (controller clock)\n0 of 62 slots differ\n'
    exit_table good <<'ROWS'
0 ports
0 read @PORT@ -o read.txt
0 read @PORT@
0 show same.txt
0 show @PORT@
0 show port:@PORT@
0 diff same.txt port:@PORT@
1 diff changed.txt port:@PORT@
1 diff same.txt changed.txt
0 verify @PORT@ same.txt
1 verify @PORT@ changed.txt
0 get @PORT@ 0 63
0 set @PORT@ 21=5 --yes
0 write @PORT@ changed.txt --backup b1.txt --yes
0 write @PORT@ changed.txt --backup b2.txt --yes
0 verify @PORT@ changed.txt
0 report same.txt --lang en
ROWS
    # A port named by a long path, as /dev/serial/by-id names are.
    local long
    long=./usb-KT7_Service_Adapter_FT232R_USB_UART_A10K7XYZ-if00-port0-$(printf 'x%.0s' {1..120})
    ln -s "$port" "$long"
    exit_table long <<ROWS
0 read $long -o long.txt
0 verify $long long.txt
ROWS
    contains "diff says how many differ" good-8.out '3 of 64 slots differ\n'
    contains "diff of a file and itself" good-7.out '0 of 64 slots differ\n'
    contains "a second write of the same file has nothing to write" good-15.err 'kt7: nothing to write\n'
    check "reading leaves no message" [ ! -s good-2.err ]
}

case_silent() {  # 600 s
    sim --silent
    cp "$controller" same.txt
    exit_table silent <<'ROWS'
4 read @PORT@ -o read.txt
4 show @PORT@
4 diff same.txt port:@PORT@
4 verify @PORT@ same.txt
4 write @PORT@ same.txt --backup b.txt --yes
4 get @PORT@ 5
4 set @PORT@ 5=1 --yes
0 report same.txt --lang de
ROWS
    check "a failed read writes no file" [ ! -e read.txt ]
    check "a failed backup read saves no backup" [ ! -e b.txt ]
    contains "read names the slot" silent-1.err 'slot 0 (Motor1: Perioden pro Umdrehung) did not answer'
    # Three asked slots fell silent; the others were never asked, and are said so.
    check "verify lists the three asked slots as silent" [ "$(grep -c ' did not answer$' silent-4.out)" = 3 ]
    contains "verify lists the slots it did not ask" silent-4.out ' 3  Motor2: Getriebeuntersetzung                          not asked\n'
    contains "to the last slot" silent-4.out '63                                                        not asked\n'
    contains "verify gives up on a silent controller" silent-4.err '3 slots in a row did not answer'
    contains "and says nothing was compared" silent-4.out 'no slot answered: nothing was compared\n'
    check "never that 0 slots differ" [ "$(grep -c 'slots differ' silent-4.out)" = 0 ]
    check "nothing was written" [ -z "$(wire_writes)" ]
}

case_silent_slot() {
    sim --silent-at 12
    make_changed_file
    exit_table silent_slot <<'ROWS'
4 read @PORT@ -o read.txt
4 verify @PORT@ changed.txt
4 diff port:@PORT@ changed.txt
4 write @PORT@ changed.txt --backup b.txt --yes
0 get @PORT@ 11 13
4 get @PORT@ 11 12 13
4 set @PORT@ 12=3 --yes
0 set @PORT@ 13=3 --yes
4 show @PORT@
ROWS
    check "a failed read writes no file" [ ! -e read.txt ]
    contains "show marks the silent slot in its row" silent_slot-9.out \
        '\n12  Motor1: Beschleunigung                                did not answer\n13  Motor2: Beschleunigung'
    contains "get marks it the same" silent_slot-6.out '12  Motor1: Beschleunigung                                did not answer\n'

    contains "read names the slot" silent_slot-1.err 'slot 12 (Motor1: Beschleunigung) did not answer: nothing written'
    contains "verify lists the silent slot" silent_slot-2.out '12  Motor1: Beschleunigung                                did not answer\n'
    contains "verify still compares the others" silent_slot-2.out '40  laufende Nummer IC'
    contains "get shows the slots that answered" silent_slot-6.out '13  Motor2: Beschleunigung'
    check "nothing was written by the failed write and set" [ "$(wire_writes)" = "W13     3" ]
}

# Replies out of frame: characters doubled on the line, a reply 3.1 s late
# from a controller that takes one command at a time, write answers that
# trail. Each run ends in a failure said as such or in the right values,
# never in a wrong value reported good. Rows: name, kt7-sim options.
case_framing() {  # 600 s
    local name options values
    values=$(tr -d '\r' <"$controller" | awk '{ print $1 }')
    while IFS='|' read -r name options; do
        read -ra options <<<"$options"
        sim "${options[@]}"
        run_kt7 "$name-read" read "$port" -o "$name.txt"
        case $(cat "$name-read.rc") in
            0) check "$name: read says ok only with the right values" cmp -s "$controller" "$name.txt" ;;
            4) pass "$name: read failed and says so" ;;
            *) count_failure "$name: read exit $(cat "$name-read.rc")" ;;
        esac
        # shellcheck disable=SC2046  # one operand a slot
        run_kt7 "$name-get" get "$port" $(seq 0 63)
        if [ "$(cat "$name-get.rc")" = 0 ]; then
            check "$name: get says ok only with the right values" \
                [ "$(awk '{ print $NF }' "$name-get.out")" = "$values" ]
        fi
        run_kt7 "$name-verify" verify "$port" "$controller"
        check "$name: verify finds no difference where none is (ok, or a failed read)" grep -qx '[04]' "$name-verify.rc"
    done <<'ROWS'
doubled|--dup 3 --random-faults 7:0
doubled-often|--dup 20 --random-faults 8:0
late|--baud 1200 --late-at 11:3100
late-adapter|--baud 1200 --late-at 11:3500 --latency 16:0.5
late-write-answers|--ack-delay 20
ROWS
    # The late reply costs its slot a retry and no more: every value right.
    sim --late-at 11:3100
    run_kt7 late-whole read "$port" -o late-whole.txt
    check "a late reply: read ok" [ "$(cat late-whole.rc)" = 0 ]
    expect_same_bytes "a late reply: the values read" "$controller" late-whole.txt
}

# Replies late twice in a row at two slots, and a slot answered after all
# its tries: a run ends in the right values or a failure said, and a run
# straight after a failed one takes nothing it left owed.
case_in_step() {  # 600 s
    local values
    values=$(tr -d '\r' <"$controller" | awk '{ print $1 }')
    sim --baud 1200 --late-at 5:3150:2,30:3150:2
    run_kt7 twice-read read "$port" -o twice.txt
    check "late twice: read ok" [ "$(cat twice-read.rc)" = 0 ]
    expect_same_bytes "late twice: the values read" "$controller" twice.txt
    sim --baud 1200 --late-at 5:4000:2,30:4000:2
    run_kt7 twice-verify verify "$port" "$controller"
    check "4 s late twice: verify finds no difference" [ "$(cat twice-verify.rc)" = 0 ]

    sim --baud 1200 --late-at 5:10000
    run_kt7 stall-read read "$port" -o stall.txt
    check "a stalled slot: read fails" [ "$(cat stall-read.rc)" = 4 ]
    run_kt7 after-read read "$port" -o after.txt
    check "the read after it: ok" [ "$(cat after-read.rc)" = 0 ]
    expect_same_bytes "the read after it: the values" "$controller" after.txt
    # shellcheck disable=SC2046  # one operand a slot
    run_kt7 after-get get "$port" $(seq 0 63)
    check "the get after it: the values" [ "$(awk '{ print $NF }' after-get.out)" = "$values" ]

    make_changed_file
    sim --baud 1200 --late-at 5:10000
    run_kt7 stall-verify verify "$port" "$controller"
    check "a stalled slot: verify fails" [ "$(cat stall-verify.rc)" = 4 ]
    run_kt7 after-write write "$port" changed.txt --backup backup.txt --yes
    check "the write after it: ok" [ "$(cat after-write.rc)" = 0 ]
    expect_same_bytes "the write after it: its backup" "$controller" backup.txt
    check "the write after it: only the three changed slots" [ "$(wire_writes | wc -l)" = 3 ]
    stop_sim
    expect_same_bytes "the write after it: the controller holds the file" changed.txt nvram.txt

    # A write answer that looks like a reply, after the wait for it.
    sim --write-answer '  123' --ack-delay 600 --no-store
    run_kt7 lookalike set "$port" 6=123 --yes
    check "a late write answer like a reply confirms nothing" [ "$(cat lookalike.rc)" = 4 ]
}

# What closes a reply at slot 3, looked at as nvservice does: only a digit or
# a sign there fails the slot's tries. Rows: name, kt7-sim options, exit.
case_reply_endings() {
    local name options status
    while IFS='|' read -r name options status; do
        read -ra options <<<"$options"
        sim --baud 1200 --ending-at 3 "${options[@]}"
        run_kt7 "$name" read "$port" -o "$name.txt"
        check "$name: exit $status" [ "$(cat "$name.rc")" = "$status" ]
        [ "$status" = 0 ] && expect_same_bytes "$name: the values" "$controller" "$name.txt"
    done <<'ROWS'
150-ms-late|--ending-delay 150|0
450-ms-late|--ending-delay 450|0
missing|--ending none|0
blank-cr|--ending \s\r|0
cr-cr|--ending \r\r|0
digit|--ending 1\r|4
sign|--ending -\r|4
ROWS
}

# Every reply is "12a45": no slot gives a value, nothing is taken for one.
case_garbled() {
    sim --reply 12a45
    make_changed_file
    exit_table garbled <<'ROWS'
4 read @PORT@ -o read.txt
4 verify @PORT@ changed.txt
4 write @PORT@ changed.txt --backup b.txt --yes
4 get @PORT@ 6
4 set @PORT@ 6=3 --yes
ROWS
    check "a garbled read writes no file" [ ! -e read.txt ]
    check "nothing was written" [ -z "$(wire_writes)" ]
}

case_no_store() {
    sim --no-store
    make_changed_file
    cp "$controller" same.txt
    exit_table no_store <<'ROWS'
0 read @PORT@ -o read.txt
0 verify @PORT@ same.txt
4 write @PORT@ changed.txt --backup b.txt --yes
4 set @PORT@ 6=3 --yes
ROWS
    expect_same_bytes "read of a controller that does not store" "$controller" read.txt
    contains "the write names the unconfirmed slot" no_store-3.err 'slot 6 (Motor1: Strom * 10mA (fuer hohe Drehzahl)) was not confirmed: stopped after 0 slot(s)'
}

# The command line, files and ports that fail before any transfer.
case_usage_and_files() {
    sim
    cp "$controller" same.txt
    mkdir folder
    # A port where a file goes would get the file's text on its line.
    exit_table into_port <<'ROWS'
2 read @PORT@ -o @PORT@
2 read @PORT@ -o rfc2217://127.0.0.1:1
2 get @PORT@ 0 --log @PORT@
2 write @PORT@ same.txt --backup @PORT@ --yes
2 read @PORT@ --json -o -
ROWS
    contains "the port named as output is refused" into_port-1.err "kt7: -o $port is a port or device, not a file; nothing done\n"
    contains "--json and -o - are refused together" into_port-5.err 'kt7: --json and -o - would both go to standard output'
    check "nothing reached the controller" [ ! -s trace.bin ]
    exit_table null_output <<'ROWS'
0 read @PORT@ -o /dev/null
ROWS
    exit_table usage <<'ROWS'
2
2 fetch @PORT@
2 read
2 read @PORT@ extra
2 read @PORT@ --frob
2 get @PORT@ 64
2 get @PORT@ x
2 set @PORT@ 6
2 set @PORT@ 6=100000
2 set @PORT@ 64=1
2 report same.txt
2 report same.txt --lang fr
2 report same.txt --lang de --form word
0 --help
0 --version
0 write --help
3 read ./no-such-port
3 verify ./no-such-port same.txt
3 write ./no-such-port same.txt --yes
3 get ./no-such-port 1
3 set ./no-such-port 1=1 --yes
5 read @PORT@ -o folder/missing/x.txt
5 verify @PORT@ missing.txt
5 verify @PORT@ folder
5 diff same.txt missing.txt
5 report missing.txt --lang de
5 report same.txt --lang de -o folder/missing/r.txt
5 write @PORT@ same.txt --backup folder/missing/b.txt --yes
5 write @PORT@ missing.txt --yes
5 show missing.txt
ROWS
    contains "a port that is not there is said in kt7's words" usage-17.err 'kt7: cannot open port ./no-such-port: ./no-such-port: No such file or directory (no such device, ls /dev/ttyUSB* /dev/ttyACM* /dev/ttyS* shows those there are)\n'
    contains "a usage error points to the help" usage-2.err 'kt7: unknown command fetch\nTry "kt7 --help".\n'
    contains "kt7 alone shows the usage" usage-1.err 'Usage: kt7 COMMAND [OPTIONS] ...\n'
    exit_table typo <<'ROWS'
2 raed @PORT@
2 read @PORT@ --outptu x.txt
2 help wirte
ROWS
    contains "a slip in a command is named" typo-1.err 'kt7: unknown command raed; did you mean read?\nTry "kt7 --help".\n'
    contains "a slip in an option, with the command's help" typo-2.err \
        'kt7: the option --outptu does not go with read; did you mean --output?\nTry "kt7 read --help".\n'
    contains "help names the command meant" typo-3.err 'kt7: unknown command wirte; did you mean write?\n'
    check "nothing was written" [ -z "$(wire_writes)" ]
    contains "the help lists the exit codes" usage-14.out '5 a file could not be read or written'
    # A short file is refused; the DOS rules take a hex value the console rules refuse.
    head -n 10 "$controller" >short.txt
    # shellcheck disable=SC2016  # a hex number in the file, not a variable
    sed '6s/^ *[0-9]*/  $2A/' "$controller" >doshex.txt
    exit_table rules <<'ROWS'
5 show short.txt
5 show doshex.txt
0 show doshex.txt --dos-file
ROWS
    contains "a short file is refused" rules-1.err 'kt7: short.txt: not a parameter file: 10 lines\n'
    # shellcheck disable=SC2016  # a hex number in the message, not a variable
    contains "the console rules name the line" rules-2.err 'kt7: doshex.txt: line 6: $2A is no whole number\n'
    contains "the DOS rules read hex" rules-3.out ' 5  Motor2: Getriebespiel-Ausgleichszeit * 10ms               42  0.42sec\n'
}

# Files that are no whole parameter file: refused by write, diff and show
# alike, with the reason and the place, before anything is sent.
case_bad_files() {  # 600 s
    sim
    printf 'hello\nworld\n' >text.txt
    "$KT7_BIN/kt7" report "$controller" --lang de -o report.txt
    cp "$expected/session.log" kt7.log
    head -c 3000 "$KT7_BIN/kt7" >binary.txt
    head -n 63 "$controller" >63.txt
    { cat "$controller"; tail -n 1 "$controller"; } >65.txt
    sed '7s/^\( *[0-9]*\)    6  /\1    9  /' "$controller" >address.txt
    sed '3s/^ *[0-9]*/     /' "$controller" >novalue.txt
    sed '7s/^ *[0-9]*/123456/' "$controller" >toowide.txt
    local file message command row=0
    while IFS='|' read -r file message; do
        for command in "write $port $file --yes --backup b.txt" "diff $file port:$port" "show $file"; do
            row=$((row + 1))
            # shellcheck disable=SC2086  # the command's words
            run_kt7 "bad-$row" $command
            check "kt7 $command: exit 5 ($(cat "bad-$row.rc"))" [ "$(cat "bad-$row.rc")" = 5 ]
            contains "kt7 $command: says why and where" "bad-$row.err" "kt7: $file: $message"
        done
    done <<'ROWS'
text.txt|not a parameter file: 2 lines\n
report.txt|not a parameter file: 58 lines\n
kt7.log|not a parameter file: 
binary.txt|not a parameter file: 
63.txt|not a parameter file: 63 lines\n
65.txt|not a parameter file: 65 lines\n
address.txt|line 7 holds address 9\n
novalue.txt|line 3: no value\n
ROWS
    run_kt7 wide-write write "$port" toowide.txt --yes --backup b.txt
    check "a value past the slot's word: write exits 5" [ "$(cat wide-write.rc)" = 5 ]
    contains "and names what the slot takes" wide-write.err 'kt7: toowide.txt: slot 6 (Motor1: Strom * 10mA (fuer hohe Drehzahl)) takes 0 to 65535, not 123456; nothing written\n'
    check "no W on the trace, no backup made" [ -z "$(wire_writes)" -a ! -e b.txt ]
    # A value typed past the five-character column is read whole.
    sed '7s/^ *[0-9]*/   800/' "$controller" >wide.txt
    run_kt7 wide-show show wide.txt
    run_kt7 wide-diff diff wide.txt port:"$port"
    contains "show reads 800 as 800" wide-show.out ' 6  Motor1: Strom * 10mA (fuer hohe Drehzahl)                800  8000mA\n'
    check "diff finds the slot (exit 1)" [ "$(cat wide-diff.rc)" = 1 ]
    contains "diff names it" wide-diff.out '1 of 64 slots differ\n'
}

# Values the slot does not take are never sent: set (a usage error) and a
# file's (a file error); --raw lets any word go to a slot with choices.
case_values() {
    sim
    sed '11s/^ *[0-9]*/    2/' "$controller" >direction.txt
    sed '7s/^ *[0-9]*/70000/' "$controller" >range.txt
    exit_table values <<'ROWS'
2 set @PORT@ 6=70000 --yes
2 set @PORT@ 6=-5 --yes
2 set @PORT@ 10=2 --yes
2 set @PORT@ 51=3 --yes
2 set @PORT@ 6=99999999999999999999 --yes
5 write @PORT@ direction.txt --yes
5 write @PORT@ range.txt --yes --raw
ROWS
    contains "set: the range" values-1.err 'kt7: slot 6 (Motor1: Strom * 10mA (fuer hohe Drehzahl)) takes 0 to 65535, not 70000\n'
    contains "set: no negative value" values-2.err 'not -5\n'
    contains "set: the choices" values-3.err 'kt7: slot 10 (Motor1: Drehrichtung) takes 0 (left) or 1 (right), not 2 (--raw sends it all the same)\n'
    contains "write: the file's choice" values-6.err 'kt7: direction.txt: slot 10 (Motor1: Drehrichtung) takes 0 (left) or 1 (right), not 2 (--raw sends it all the same); nothing written\n'
    check "nothing was sent" [ -z "$(wire_writes)" ]
    run_kt7 raw-write write "$port" direction.txt --raw --yes --backup raw-backup.txt
    run_kt7 raw set "$port" 10=2 51=2 --raw --yes
    check "--raw sends a code the report does not name" [ "$(cat raw.rc)" = 0 -a "$(cat raw-write.rc)" = 0 ]
    check "the wire has them" [ "$(wire_writes | sort -u | tr '\n' '|')" = "W10     2|W51     2|" ]
}

# --backup: never over a file, never the file being written, never through a link.
case_backups() {
    sim
    make_changed_file
    printf 'old backup\n' >taken.txt
    ln -s "$work/elsewhere.txt" link.txt
    printf 'keep\n' >elsewhere.txt
    ln changed.txt hardlink.txt
    exit_table backups <<'ROWS'
5 write @PORT@ changed.txt --yes --backup taken.txt
5 write @PORT@ changed.txt --yes --backup changed.txt
5 write @PORT@ changed.txt --yes --backup hardlink.txt --backup-overwrite
5 write @PORT@ changed.txt --yes --backup link.txt
5 write @PORT@ changed.txt --yes --backup link.txt --backup-overwrite
ROWS
    contains "an existing backup is refused" backups-1.err 'kt7: the backup taken.txt exists (--backup-overwrite replaces it); nothing written\n'
    contains "the file being written is no backup" backups-2.err 'kt7: the backup changed.txt is the file to be written; nothing written\n'
    contains "nor is another name of it" backups-3.err 'kt7: the backup hardlink.txt is the file to be written; nothing written\n'
    check "nothing was sent" [ -z "$(wire_writes)" ]
    check "the old backup is as it was" [ "$(cat taken.txt)" = "old backup" ]
    check "the file through the link is as it was" [ "$(cat elsewhere.txt)" = keep ]
    make_changed_file
    check "the file to be written is as it was" cmp -s changed.txt hardlink.txt
    run_kt7 overwrite write "$port" changed.txt --yes --backup taken.txt --backup-overwrite
    check "--backup-overwrite replaces it" [ "$(cat overwrite.rc)" = 0 ]
    expect_same_bytes "with the controller before the write" "$controller" taken.txt
    # A backup that cannot be made (its folder is gone) names the file it tried.
    mkdir gone
    (cd gone && rmdir "$work/gone" &&
        "$KT7_BIN/kt7" write "$work/$port" "$work/changed.txt" --yes </dev/null >"$work/gone.out" 2>"$work/gone.err"
        echo $? >"$work/gone.rc")
    check "a failed backup: exit 5" [ "$(cat gone.rc)" = 5 ]
    check "a failed backup names its file" grep -qE \
        '^kt7: cannot save the backup kt7-backup-ttyKT7-[0-9]{8}-[0-9]{6}\.txt \(No such file or directory\): nothing written$' gone.err
}

# Where a file belongs a port or a FIFO is refused at once, never read for ever.
case_operands() {
    sim
    cp "$controller" same.txt
    mkfifo fifo
    exit_table operands <<'ROWS'
2 diff @PORT@ same.txt
2 verify same.txt @PORT@
2 report @PORT@ --lang de
2 write @PORT@ @PORT@ --yes
2 show fifo
3 read same.txt
0 read @PORT@ -o -
ROWS
    contains "diff: the port is named" operands-1.err "kt7: $port is a port, not a parameter file; write port:$port\n"
    contains "verify: the order is named" operands-2.err "kt7: $port is a port, not a parameter file; the port comes first: kt7 verify PORT FILE\n"
    contains "a file is no port" operands-6.err 'kt7: same.txt is no serial port\n'
    expect_same_bytes "-o - is standard output" "$controller" operands-7.out
    check "no file named -" [ ! -e ./- ]
    timeout 60 "$KT7_BIN/kt7" read "$port" </dev/null >&- 2>closed.err
    check "read with standard output closed: exit 5" [ $? = 5 ]
    contains "and says so" closed.err 'kt7: cannot write to standard output: it is closed\n'
}

# write: the backup, the slots sent, the clock, and the failures that stop it.
case_write() {  # 600 s
    make_changed_file
    # The clock slots differ too; they stay as the controller has them.
    awk 'NR==50 || NR==51 {sub(/^ *[0-9-]+/, sprintf("%5d", 4321))} {printf "%s\n", $0}' RS='\r\n' changed.txt |
        sed 's/$/\r/' >changed-clock.txt
    sim
    run_kt7 write write --yes "$port" changed-clock.txt
    check "write: exit 0" [ "$(cat write.rc)" = 0 ]
    local backup
    # shellcheck disable=SC2012  # the test's own folder, plain names
    backup=$(ls kt7-backup-ttyKT7-*.txt 2>/dev/null | head -n 1)
    check "write: the backup is named after the port and the time" [ -n "$backup" ]
    expect_same_bytes "write: the backup holds the controller's contents before the write" "$controller" "$backup"
    check "write: only the three differing slots were sent, the clock was left alone" \
        [ "$(wire_writes | tr '\n' '|')" = "W 6   $(awk 'NR==7{print $1}' changed.txt)|W12     $(awk 'NR==13{print $1}' changed.txt)|W40    77|" ]
    stop_sim
    expect_same_bytes "write: the controller holds the file, its clock unchanged" changed.txt nvram.txt
    contains "write: the clock is named as left out" write.err 'slot 49 (Aktuelles Datum (Tage ab Referenztag)) is the controller'"'"'s clock: left out'
    contains "write: the diff is shown first, the clock slots in it" write.out '5 of 64 slots differ\n'
    contains "write: a verify of all but the clock ends it" write.err 'kt7: verify: 0 of 62 slots differ\n'

    sim
    run_kt7 clock write "$port" changed-clock.txt --include-clock --backup clock-backup.txt --yes
    check "write --include-clock: exit 0" [ "$(cat clock.rc)" = 0 ]
    check "write --include-clock: five slots sent" [ "$(wire_writes | wc -l)" = 5 ]
    stop_sim
    expect_same_bytes "write --include-clock: the controller holds the whole file" changed-clock.txt nvram.txt

    sim
    run_kt7 all write "$port" changed.txt --all --backup all-backup.txt --yes --raw
    check "write --all: every slot but the clock sent" [ "$(wire_writes | wc -l)" = 62 ]
    check "write --all: exit 0" [ "$(cat all.rc)" = 0 ]

    sim --silent-at 30
    run_kt7 badread write "$port" changed.txt --backup bad-backup.txt --yes
    check "failed backup read: exit 4" [ "$(cat badread.rc)" = 4 ]
    check "failed backup read: nothing written" [ -z "$(wire_writes)" ]
    check "failed backup read: no backup file" [ ! -e bad-backup.txt ]

    sim
    mkdir locked
    run_kt7 badsave write "$port" changed.txt --backup locked/none/b.txt --yes
    check "failed backup save: exit 5" [ "$(cat badsave.rc)" = 5 ]
    check "failed backup save: nothing written" [ -z "$(wire_writes)" ]

    sim --no-store
    run_kt7 unconfirmed write "$port" changed.txt --backup nostore-backup.txt --yes
    check "failed confirmation: exit 4" [ "$(cat unconfirmed.rc)" = 4 ]
    check "failed confirmation: stops at the first slot after three attempts" \
        [ "$(wire_writes | sort -u)" = "W 6   $(awk 'NR==7{print $1}' changed.txt)" -a "$(wire_writes | wc -l)" = 3 ]
    contains "failed confirmation: the backup is named" unconfirmed.err 'the backup is nostore-backup.txt'
}

# The files kt7 makes are those nvservice makes.
case_same_files() {
    sim
    printf 'R\nS\nnvservice.txt\nX\n' >nvservice.stdin
    run_nvservice nvservice nvservice.stdin "$port"
    run_kt7 read read "$port" -o kt7.txt
    run_kt7 stdout read "$port"
    expect_same_bytes "read -o is nvservice's S" nvservice.txt kt7.txt
    expect_same_bytes "read to standard output is the same file" nvservice.txt stdout.out

    local buffer language form lang
    for buffer in realistic zero; do
        for language in german english; do
            lang=$([ "$language" = german ] && echo de || echo en)
            for form in console dos; do
                run_kt7 "report-$buffer-$language-$form" report "$core_expected/param_console_$buffer.txt" \
                    --lang "$lang" --form "$form" -o "report-$buffer-$language-$form.txt"
                expect_same_bytes "report $buffer --lang $lang --form $form" \
                    "$core_expected/report_${language}_${form}_$buffer.txt" "report-$buffer-$language-$form.txt"
            done
        done
    done
    printf 'L %s\nP\nger.txt\nE\neng.txt\nX\n' "$expected/session-load.txt" >reports.stdin
    run_nvservice reports reports.stdin "$port"
    run_kt7 ger report "$expected/session-load.txt" --lang de
    run_kt7 eng report "$expected/session-load.txt" --lang en
    expect_same_bytes "report --lang de is nvservice's P" ger.txt ger.out
    expect_same_bytes "report --lang en is nvservice's E" eng.txt eng.out

    run_kt7 editions diff "$core_expected/param_console_realistic.txt" "$core_expected/param_dos_realistic.txt"
    check "the two catalogue editions' files of one buffer do not differ" [ "$(cat editions.rc)" = 0 ]
    run_kt7 dos-editions diff --dos-file "$core_expected/param_console_realistic.txt" "$core_expected/param_dos_realistic.txt"
    check "nor read with the DOS rules" [ "$(cat dos-editions.rc)" = 0 ]
}

case_json() {
    sim --silent-at 20
    make_changed_file
    run_kt7 read read "$port" --json
    run_kt7 show show changed.txt --json
    run_kt7 diff diff changed.txt "$expected/session-load.txt" --json
    run_kt7 verify verify "$port" changed.txt --json
    run_kt7 get get "$port" 6 20 --json
    KT7_SYS_ROOT=$work/none KT7_DEV_ROOT=$work/none run_kt7 ports ports --json
    json_check read "d['source'] == 'port:$port' and d['failed'] == [{'address': 20, 'name': 'Ex_N_S'}] and len(d['slots']) == 20"
    json_check show "len(d['slots']) == 64 and d['slots'][6] == {'address': 6, 'name': 'Motor1: Strom * 10mA (fuer hohe Drehzahl)', 'value': 105, 'report': '1050mA'} and d['slots'][2]['report'] is None and d['failed'] == []"
    json_check diff "d['a'] == 'changed.txt' and d['differ'] == len(d['differences']) > 3 and set(d['differences'][0]) == {'address', 'name', 'a', 'b'} and d['unanswered'] == [] and d['left_out'] == []"
    json_check verify "d['a'] == 'port:$port' and d['b'] == 'changed.txt' and [x['address'] for x in d['differences']] == [6, 12, 40] and d['unanswered'] == [{'address': 20, 'name': 'Ex_N_S'}] and d['differ'] == 3"
    json_check get "[s['address'] for s in d['slots']] == [6] and [f['address'] for f in d['failed']] == [20]"
    json_check ports "d == {'ports': []}"
    check "get --json with a silent slot: exit 4" [ "$(cat get.rc)" = 4 ]
    sim
    run_kt7 write write "$port" changed.txt --json --yes --backup json-backup.txt
    run_kt7 set set "$port" 6=90 --json --yes
    json_check write "d['port'] == 'port:$port' and d['backup'] == 'json-backup.txt' and [s['address'] for s in d['written']] == [6, 12, 40] and d['stopped'] is False and d['not_confirmed'] is None and d['verify']['differ'] == 0"
    json_check set "d['slots'][0]['address'] == 6 and d['slots'][0]['new'] == 90 and d['slots'][0]['old'] != 90 and d['failed'] is None"
}

# --log: every line stamped, the bytes sent and received, the tries.
case_log() {  # 120 s
    sim --silent-at 1
    run_kt7 log get "$port" 0 1 --log transfer.log
    check "get with a silent slot: exit 4" [ "$(cat log.rc)" = 4 ]
    check "every line of the log begins with a time stamp" \
        [ "$(grep -cvaE '^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} ' transfer.log)" = 0 ]
    contains "the read command's bytes" transfer.log 'sent: 52 30 30 30 30 31 0d\r\n'
    check "the reply's bytes" grep -qaE '^[-0-9:. ]+ received:( [23][0-9]){5}'$'\r''$' transfer.log
    contains "the tries" transfer.log 'read try 3 of 3\r\n'
    check "the silent slot's three tries received nothing" [ "$(grep -ac 'readBuf erg=1 bytesread=0' transfer.log)" = 3 ]
    run_kt7 nolog get "$port" 0
    # shellcheck disable=SC2012  # the test's own folder, plain names
    check "no log without --log" [ "$(ls ./*.log | wc -l)" = 1 ]
}

# On a terminal (tmux) a progress line and the question before a write; in a pipe neither.
case_terminal() {
    command -v tmux >/dev/null || { count_failure "tmux is not installed"; return; }
    local socket=kt7e2e-$$-$RANDOM
    sim --baud 9600
    make_changed_file
    tmux -L "$socket" new-session -d -x 100 -y 10 -c "$work" \
        "'$KT7_BIN/kt7' read $port -o t.txt; echo \$? >t.rc; sleep 600"
    local seen=0 tries=0
    while [ ! -e t.rc ] && [ "$tries" -lt 1200 ]; do
        tmux -L "$socket" capture-pane -p | grep -q 'reading: [0-9]* of 64 slots' && seen=1
        sleep 0.05
        tries=$((tries + 1))
    done
    check "terminal: a progress line during the read" [ "$seen" = 1 ]
    check "terminal: the read ends with exit 0" [ "$(cat t.rc 2>/dev/null)" = 0 ]
    tmux -L "$socket" kill-server 2>/dev/null

    # The question shows each slot it changes, old -> new in units, with --json too.
    local question
    while IFS='|' read -r command question; do
        sim --baud 9600
        rm -f q.rc
        tmux -L "$socket" new-session -d -x 100 -y 20 -c "$work" \
            "'$KT7_BIN/kt7' $command 2>q.err; echo \$? >q.rc; sleep 600"
        tries=0
        until grep -qF "$question [y/N]" q.err 2>/dev/null || [ "$tries" -gt 600 ]; do
            sleep 0.05
            tries=$((tries + 1))
        done
        tmux -L "$socket" send-keys n Enter
        tries=0
        while [ ! -e q.rc ] && [ "$tries" -lt 600 ]; do sleep 0.05; tries=$((tries + 1)); done
        check "terminal: $command asks, and no writes nothing (exit 1)" [ "$(cat q.rc 2>/dev/null)" = 1 ]
        check "terminal: $command: nothing sent after the no" [ -z "$(wire_writes)" ]
        contains "terminal: $command: the slot's change in units" q.err \
            ' 6  Motor1: Strom * 10mA (fuer hohe Drehzahl)                100  1000mA  ->    105  1050mA\n'
        tmux -L "$socket" kill-server 2>/dev/null
        cp q.err "q-${command%% *}.err"
    done <<ROWS
write $port changed.txt --backup q.txt --json|Write 3 slot(s) to $port?
set $port 6=105 40=77|Set 2 slot(s) on $port?
ROWS
    contains "terminal: every slot the write changes" q.err '40  laufende Nummer IC                                         0  ->     77\n'
    check "terminal: a declined write leaves no backup behind" [ ! -e q.txt ]
    contains "terminal: and says so" q-write.err \
        'kt7: nothing written; the backup q.txt is removed again, as there is nothing to put back\n'

    sim --baud 9600
    run_kt7 pipe read "$port" -o p.txt
    check "pipe: no progress on standard error" [ ! -s pipe.err ]
    run_kt7 pipe-write write "$port" changed.txt --backup p-backup.txt
    run_kt7 pipe-set set "$port" 6=3
    check "pipe: write without --yes is a usage error" [ "$(cat pipe-write.rc)" = 2 ]
    contains "pipe: it says why" pipe-write.err 'kt7: no terminal to ask: add --yes\n'
    check "pipe: set without --yes is a usage error" [ "$(cat pipe-set.rc)" = 2 ]
    check "pipe: nothing was sent, no backup made" [ -z "$(wire_writes)" -a ! -e p-backup.txt ]
    run_kt7 pipe-yes write "$port" changed.txt --backup p-backup.txt --yes
    check "pipe: with --yes it writes" [ "$(cat pipe-yes.rc)" = 0 -a "$(wire_writes | wc -l)" = 3 ]
}

# ports on a fake sysfs tree: a USB adapter (its by-id name leads to the
# simulator), an on-board port without a chip, one with a chip, a console.
# A value flipped into another number, and a controller that answers the
# slot asked before: a single read takes both as good; --confirm reads each
# slot until two reads agree. The flips come from kt7-sim's seeded dice.
# passed_wrong NAME: kt7 ended well, and NAME.txt is not the controller.
passed_wrong() {
    [ "$(cat "$1.rc")" = 0 ] && ! cmp -s "$1.txt" "$controller"
}

case_confirm() {
    local fault
    for fault in "--lag" "--flip 5"; do
        # shellcheck disable=SC2086  # the fault is an option and its value
        sim $fault
        run_kt7 once read "$port" -o once.txt
        run_kt7 confirmed read "$port" --confirm -o confirmed.txt --log confirmed.log
        check "$fault: one read a slot passes wrong values with exit 0" passed_wrong once
        check "$fault: --confirm: exit 0" [ "$(cat confirmed.rc)" = 0 ]
        expect_same_bytes "$fault: --confirm reads the controller's values" "$controller" confirmed.txt
    done
    sim --reply 12a45
    run_kt7 garbled read "$port" --confirm -o garbled.txt
    check "--confirm: a slot that never answers well still fails (exit 4)" [ "$(cat garbled.rc)" = 4 ]
}

# fake_adapter SYS TTY USBDEV DRIVER VENDOR:PRODUCT MAKER MODEL [SERIAL]: a USB
# serial adapter in the sysfs tree SYS, as the kernel shows one.
fake_adapter() {
    local sys=$1 tty=$2 usbdev=$3 driver=$4 ids=$5 maker=$6 model=$7 serial=${8:-}
    local usb=$sys/devices/pci0000:00/usb1/$usbdev
    mkdir -p "$usb/$usbdev:1.0/$tty/tty/$tty" "$sys/bus/usb-serial/drivers/$driver" "$sys/class/tty"
    printf '%s\n' "${ids%:*}" >"$usb/idVendor"
    printf '%s\n' "${ids#*:}" >"$usb/idProduct"
    printf '%s\n' "$maker" >"$usb/manufacturer"
    printf '%s\n' "$model" >"$usb/product"
    [ -z "$serial" ] || printf '%s\n' "$serial" >"$usb/serial"
    printf '00\n' >"$usb/$usbdev:1.0/bInterfaceNumber"
    printf '0\n' >"$usb/$usbdev:1.0/$tty/port_number"
    ln -s "../../../bus/usb-serial/drivers/$driver" "$usb/$usbdev:1.0/$tty/driver"
    ln -s "../../../$tty" "$usb/$usbdev:1.0/$tty/tty/$tty/device"
    ln -s "../../devices/pci0000:00/usb1/$usbdev/$usbdev:1.0/$tty/tty/$tty" "$sys/class/tty/$tty"
}

case_ports() {  # 120 s
    local sys=$work/sys dev=$work/dev
    mkdir -p "$sys/devices/platform/serial8250/tty/ttyS0" "$sys/devices/platform/serial8250/tty/ttyS1" \
        "$sys/bus/platform/drivers/serial8250" "$sys/devices/virtual/tty/tty0" "$dev/serial/by-id"
    fake_adapter "$sys" ttyUSB0 1-2 ftdi_sio 0403:6001 FTDI "FT232R USB UART" A10K7XYZ
    # Two of a kind without serial numbers, and without udev: told apart by where they are plugged in.
    fake_adapter "$sys" ttyUSB1 1-3 pl2303 067b:2303 "Prolific Technology Inc." "USB-Serial Controller"
    fake_adapter "$sys" ttyUSB2 1-4 pl2303 067b:2303 "Prolific Technology Inc." "USB-Serial Controller"
    local uart
    for uart in ttyS0 ttyS1; do
        ln -s ../../../serial8250 "$sys/devices/platform/serial8250/tty/$uart/device"
        ln -s "../../devices/platform/serial8250/tty/$uart" "$sys/class/tty/$uart"
    done
    ln -s ../../bus/platform/drivers/serial8250 "$sys/devices/platform/serial8250/driver"
    printf '0\n' >"$sys/devices/platform/serial8250/tty/ttyS0/type"
    printf '4\n' >"$sys/devices/platform/serial8250/tty/ttyS1/type"
    ln -s ../../devices/virtual/tty/tty0 "$sys/class/tty/tty0"
    ln -s ../../ttyUSB0 "$dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K7XYZ-if00-port0"
    sim
    ln -s "$work/$port" "$dev/ttyUSB0"
    ln -s "$work/$port" "$dev/ttyUSB1"

    export KT7_SYS_ROOT=$sys KT7_DEV_ROOT=$dev
    run_kt7 list ports
    run_kt7 probe ports --probe
    run_kt7 json ports --probe --json
    run_kt7 by-serial get usb:A10K7XYZ 0
    run_kt7 by-path get usb:1-3 0
    run_kt7 two-alike get "$dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0" 0
    run_kt7 missing get usb:NOSUCH 0
    # The record knows each adapter by the name that survives a re-plug, however it was named.
    local given
    for given in usb:A10K7XYZ "$dev/ttyUSB0" usb:1-3 "$dev/ttyUSB1"; do
        run_kt7 recorded read "$given" -o recorded.txt --record "$work/ports.sqlite"
    done
    run_kt7 identities history --json --record "$work/ports.sqlite"
    unset KT7_SYS_ROOT KT7_DEV_ROOT
    check "ports: exit 0" [ "$(cat list.rc)" = 0 -a "$(cat probe.rc)" = 0 ]
    local prolific="usb 067b:2303  \"USB-Serial Controller\"" made="(no link: udev's name, made from sysfs)"
    printf '%s\n' "$dev/ttyS1  driver serial8250" \
        "$dev/ttyUSB0  driver ftdi_sio  usb 0403:6001  serial A10K7XYZ  \"FT232R USB UART\"  at usb:1-2" \
        "    $dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K7XYZ-if00-port0" "    usb:A10K7XYZ" \
        "$dev/ttyUSB1  driver pl2303  $prolific  at usb:1-3" \
        "    $dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0  $made" \
        "$dev/ttyUSB2  driver pl2303  $prolific  at usb:1-4" \
        "    $dev/serial/by-id/usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0  $made" >list.expected
    expect_same_bytes "ports: adapters with stable names and serials, the port with a chip; no console, no absent chip" \
        list.expected list.out
    contains "probe: the simulator answers like a KT7" probe.out "$dev/ttyUSB0  [KT7]"
    contains "probe: a port that does not open is marked" probe.out "$dev/ttyS1  [not opened]"
    contains "probe: and why, on standard error" probe.err "kt7: cannot open port $dev/ttyS1: $dev/ttyS1: No such file or directory"
    # A device named that is not there is a port error, as for every command.
    exit_table missing <<ROWS
3 ports $dev/ttyUSB9
3 ports --probe $dev/ttyUSB9
3 show /dev/kt7-no-such-port
ROWS
    contains "ports: the missing device in kt7's words" missing-1.err "kt7: cannot open port $dev/ttyUSB9: $dev/ttyUSB9: No such file or directory (no such device"
    json_check json "d['ports'][1] == {'device': '$dev/ttyUSB0', 'by_id': '$dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K7XYZ-if00-port0', 'driver': 'ftdi_sio', 'vendor': '0403', 'product': '6001', 'serial': 'A10K7XYZ', 'product_name': 'FT232R USB UART', 'usb_path': '1-2', 'by_id_link': True, 'probe': 'KT7'} and d['ports'][0]['vendor'] is None and d['ports'][2]['by_id_link'] is False"
    check "usb:SERIAL finds the adapter" [ "$(cat by-serial.rc)" = 0 ]
    check "usb:PATH finds an adapter without a serial number" [ "$(cat by-path.rc)" = 0 ]
    check "a name two adapters share: exit 3" [ "$(cat two-alike.rc)" = 3 ]
    contains "a name two adapters share is said to be ambiguous, with where they are" two-alike.err \
        "is ambiguous: 2 adapters go by it ($dev/ttyUSB1 at usb:1-3, $dev/ttyUSB2 at usb:1-4)"
    check "an adapter not plugged in: exit 3" [ "$(cat missing.rc)" = 3 ]
    # ttyUSB1's by-id name is ttyUSB2's too: its place on the bus tells the two apart.
    json_check identities "[r['port_identity'] for r in d['records']] == ['usb:A10K7XYZ', 'usb:A10K7XYZ', 'usb:1-3', 'usb:1-3']"
    contains "an adapter not plugged in is said so" missing.err "no adapter plugged in goes by usb:NOSUCH"

    # The real machine's ports list without fault, whatever it has.
    run_kt7 real ports --json
    json_check real "isinstance(d['ports'], list)"
}

# Ended by a signal in the middle of a read: the port's lock goes, the log
# is written out, no file is left.
case_signal() {  # 120 s
    export KT7_LOCK_DIR=$work/lock
    mkdir lock
    sim --baud 1200
    local lock
    lock=$work/lock/LCK..$(readlink "$port" | sed 's|^/dev/||; s|/|_|g')
    "$KT7_BIN/kt7" read "$port" -o read.txt --log transfer.log </dev/null >read.out 2>read.err &
    local pid=$! tries=0 status=0
    until [ -e "$lock" ] || [ "$tries" -gt 400 ]; do
        sleep 0.05
        tries=$((tries + 1))
    done
    check "the lock file stands while kt7 reads" [ -e "$lock" ]
    sleep 1  # a few slots into the read, which takes 8 s at 1200 baud
    kill -TERM "$pid"
    wait "$pid" || status=$?
    check "ended as SIGTERM ends a program (status $status)" [ "$status" = 143 ]
    check "the lock file is gone" [ ! -e "$lock" ]
    check "no parameter file is left" [ ! -e read.txt ]
    check "the log holds the read so far" grep -qa 'sent: 52 30 30 30 30 30 0d' transfer.log
}

# An ending signal during write: the slot in progress is finished, then the
# write stops and says what it left; a kill leaves the log of what was done.
case_write_signals() {  # 600 s
    make_file_changed_everywhere
    local how pid status written
    for how in TERM INT HUP KILL; do
        sim --baud 1200
        rm -f "b-$how.txt" "$how.log"
        # A job started with & ignores SIGINT unless told otherwise.
        env --default-signal=INT "$KT7_BIN/kt7" write "$port" everywhere.txt --yes --backup "b-$how.txt" --log "$how.log" </dev/null \
            >"$how.out" 2>"$how.err" &
        pid=$!
        until_writes 3
        kill -"$how" "$pid"
        status=0
        wait "$pid" || status=$?
        stop_sim
        written=$(wire_writes | wc -l)
        expect_same_bytes "$how: the backup holds the controller before" "$controller" "b-$how.txt"
        # A kill may come while a slot's read-back is awaited: that slot's lines are not out yet.
        check "$how: the log holds every write done ($written sent)" \
            [ "$(grep -ac 'sent: 57' "$how.log")" -ge $((written - 1)) -a "$written" -ge 3 ]
        check "$how: each write is in the log before it goes out" [ "$(grep -ac 'writing slot' "$how.log")" -ge "$written" ]
        [ "$how" = KILL ] && continue
        check "$how: exit 4 ($status)" [ "$status" = 4 ]
        contains "$how: says where it stopped" "$how.err" "kt7: SIG$how: stopped after $written of 52 slot(s): the controller on $port is half-written\n"
        contains "$how: and how to put it back" "$how.err" "kt7: the backup is b-$how.txt; to put it back: kt7 write $port b-$how.txt --all --yes\n"
        check "$how: the slot in progress was finished, nothing after it" \
            [ "$(wire_writes | sort -u | wc -l)" = "$written" ]
    done
}

# An ending signal in any phase of a write, or two of them: the write ends
# with what it did, the backup and the way back, exit 4, never cut off.
case_write_phases() {
    make_changed_file
    make_file_changed_everywhere
    local phase file status
    for phase in backup-read verify two-signals; do
        sim --baud 1200
        rm -f "b-$phase.txt"
        file=changed.txt
        [ "$phase" = two-signals ] && file=everywhere.txt
        env --default-signal=INT "$KT7_BIN/kt7" write "$port" "$file" --yes --backup "b-$phase.txt" </dev/null \
            >"$phase.out" 2>"$phase.err" &
        local pid=$!
        case $phase in
        backup-read) until_wire R 5 && kill -TERM "$pid" ;;
        verify) until_writes 3 && until_wire R $((64 + 3 + 5)) && kill -TERM "$pid" ;;
        two-signals) until_writes 3 && kill -INT "$pid" && sleep 0.05 && kill -HUP "$pid" ;;
        esac
        status=0
        wait "$pid" || status=$?
        stop_sim
        check "$phase: exit 4 ($status)" [ "$status" = 4 ]
        [ "$phase" = backup-read ] && check "backup read: no write, no backup" [ -z "$(wire_writes)" -a ! -e b-backup-read.txt ]
    done
    contains "backup read: nothing written" backup-read.err "kt7: SIGTERM: stopped in the backup read: nothing written to $port, no backup made\n"
    contains "verify: all was written" verify.err "kt7: SIGTERM: stopped in the closing verify: all 3 slot(s) were written to $port, not verified\n"
    contains "verify: the way back" verify.err "kt7: the backup is b-verify.txt; to put it back: kt7 write $port b-verify.txt --all --yes\n"
    check "two signals: the first one's words" grep -qE "^kt7: SIGINT: stopped after [0-9]+ of 52 slot\(s\)" two-signals.err
    contains "two signals: the way back" two-signals.err "kt7: the backup is b-two-signals.txt; to put it back: kt7 write $port b-two-signals.txt --all --yes\n"
}

# The adapter unplugged in the middle of a write: said as a lost line, with
# what the slot in progress may hold and the backup of the controller before.
case_write_unplugged() {  # 120 s
    make_file_changed_everywhere
    sim --baud 1200
    "$KT7_BIN/kt7" write "$port" everywhere.txt --yes --backup b.txt </dev/null >unplugged.out 2>unplugged.err &
    local pid=$! status=0
    until_writes 3
    kill -KILL "$SIM_PID"
    wait "$SIM_PID" 2>/dev/null
    SIM_PID=
    wait "$pid" || status=$?
    check "exit 4 ($status)" [ "$status" = 4 ]
    check "the lost line in words" grep -qE \
        "^kt7: the line to the controller was lost at slot ([0-9]+): slot \1 may or may not be stored; the backup b.txt holds the controller as it was before$" unplugged.err
    contains "and the way back" unplugged.err "kt7: the backup is b.txt; to put it back: kt7 write $port b.txt --all --yes\n"
    check "no system call's words" [ "$(grep -c 'tcflush' unplugged.err)" = 0 ]
    expect_same_bytes "the backup holds the controller before" "$controller" b.txt
}

"case_$1"
finish_checks
