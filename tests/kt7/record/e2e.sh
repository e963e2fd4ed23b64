#!/usr/bin/env bash
# The service record end to end: the real kt7 against kt7-sim, the record a
# real SQLite file in the work folder.
#   e2e.sh CASE   (see the case functions below)
record_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$record_tests/../lib.sh"
record_expected=$record_tests/expected
export KT7_RECORD=$work/record.sqlite

# value_of FILE ADDR: the slot's value in a parameter file.
value_of() {
    awk -v line=$(($2 + 1)) 'NR == line {print $1}' RS='\r\n' "$1"
}

# says NAME TEXT: NAME.err holds exactly the line "kt7: TEXT".
says() {
    printf 'kt7: %s\n' "$2" >"$1.said"
    expect_same_bytes "$1: says \"$2\"" "$1.said" "$1.err"
}

records() {
    sqlite3 "$KT7_RECORD" "SELECT count(*) FROM records"
}

# Every command that talks to a controller keeps one record, with who and why.
case_commands() {
    sim
    make_changed_file
    run_kt7 read read "$port" -o read.txt --controller east --by anna --note "first look"
    run_kt7 show show "$port"
    run_kt7 diff diff read.txt "port:$port"
    run_kt7 verify verify "$port" read.txt
    run_kt7 get get "$port" 6 12
    run_kt7 set set "$port" 12=3 --yes
    run_kt7 write write "$port" changed.txt --yes --backup b.txt
    run_kt7 quiet read "$port" -o quiet.txt --no-record
    XDG_DATA_HOME=$work/none KT7_RECORD='' run_kt7 elsewhere read "$port" -o /dev/null --no-record
    check "--no-record makes no record file" [ ! -e "$work/none/kt7" ]
    run_kt7 history history --json
    json_check history "[(r['operation'], r['exit_code'], r['outcome']) for r in d['records']] == \
[('read', 0, 'done'), ('show', 0, 'done'), ('diff', 0, 'done'), ('verify', 0, 'done'), ('get', 0, 'done'), \
('set', 0, 'done'), ('write', 0, 'done')]"
    json_check history "(d['records'][0]['by'], d['records'][0]['note'], d['records'][0]['controller']) == \
('anna', 'first look', 'east') and d['records'][1]['controller'] is None and d['records'][1]['by'] != ''"
    json_check history "[(s['address'], s['sent'], s['confirmed']) for s in d['records'][5]['sent']] == [(12, 3, True)]"
    json_check history "[s['address'] for s in d['records'][6]['sent']] == [6, 12, 40] and \
(d['records'][6]['backup'], d['records'][6]['source'], d['records'][6]['slots_changed']) == ('b.txt', 'changed.txt', 3)"
    run_kt7 same diff @1 read.txt
    check "the read's record holds what it read (exit $(cat same.rc))" [ "$(cat same.rc)" = 0 ]
    run_kt7 get-record history show @5 --json
    json_check get-record "[v['address'] for v in d['values'] if v['value'] is not None] == [6, 12]"
    run_kt7 write-record history show @7 --json
    json_check write-record "d['before'][40]['value'] == $(value_of "$controller" 40) and d['values'][40]['value'] == 77"
}

# A slot's story, a diff of two records and the restore of one: exactly
# the slots that differ go on the wire.
case_story_restore() {
    sim
    make_changed_file
    run_kt7 read read "$port" -o before.txt --controller east
    run_kt7 write write "$port" changed.txt --yes --controller east --by anna --note "new gear"
    local before6
    before6=$(value_of before.txt 6)
    run_kt7 story history east --slot 6 --json
    json_check story "[(e['record'], e['value'], e['changed'], e['by']) for e in d['story']] == \
[(1, $before6, False, d['story'][0]['by']), (2, $((before6 + 5)), True, 'anna')] and d['story'][1]['before'] == $before6 \
and d['story'][1]['note'] == 'new gear'"
    run_kt7 story-text history east --slot 6
    contains "the story's text names the change and why" story-text.out "$before6 -> $((before6 + 5))"
    contains "and who" story-text.out "anna: new gear"
    run_kt7 diff diff @1 @2
    run_kt7 files diff before.txt changed.txt
    sed 's/^A: before.txt$/A: @1/; s/^B: changed.txt$/B: @2/' files.out >files.named
    expect_same_bytes "diff @1 @2 says what the files' diff says" files.named diff.out
    : >trace.bin
    run_kt7 restore write "$port" @1 --yes --controller east
    printf 'W 6 %s\nW 12 %s\nW 40 %s\n' "$before6" "$(value_of before.txt 12)" "$(value_of before.txt 40)" >wire.expected
    wire_writes | awk '{printf "W %d %d\n", substr($0, 2, 2), substr($0, 4)}' >wire.actual
    expect_same_bytes "the restore sends the three slots that differ, with @1's values" wire.expected wire.actual
    expect_same_bytes "the controller holds @1 again" before.txt nvram.txt
    run_kt7 restored history show @3 --json
    json_check restored "(d['operation'], d['restore_of'], d['source'], d['exit_code']) == ('restore', 1, '@1', 0)"
    run_kt7 last diff "port:$port" @east:last --no-record
    check "the controller matches @east:last (exit $(cat last.rc))" [ "$(cat last.rc)" = 0 ]
}

# write refuses another controller's values, and asks when the controller
# on the port looks like another one; --other-controller writes all the same.
case_guard() {
    sim
    cp "$core_expected/param_console_realistic.txt" west.txt
    run_kt7 east read "$port" -o east.txt --controller east
    run_kt7 import record import west.txt --controller west
    make_changed_file
    run_kt7 which record which east.txt west.txt changed.txt
    contains "record which names east.txt's controller" which.out "east.txt: east (@1 read "
    contains "and west.txt's" which.out "west.txt: west (@2 import "
    contains "and says of a file that no record holds it" which.out "changed.txt: in no record"
    : >trace.bin
    run_kt7 refused write "$port" west.txt --yes --controller east
    check "another controller's file is refused (exit $(cat refused.rc))" [ "$(cat refused.rc)" = 5 ]
    contains "with both names" refused.err "west.txt holds the values of west (@2, "
    contains "and this one's" refused.err "not of east (@1, "
    check "nothing went on the wire" [ ! -s trace.bin ]
    run_kt7 own write "$port" east.txt --yes --controller east
    check "the controller's own file is written (exit $(cat own.rc))" [ "$(cat own.rc)" = 0 ]
    run_kt7 other write "$port" west.txt --yes --controller east --other-controller
    check "--other-controller writes it (exit $(cat other.rc))" [ "$(cat other.rc)" = 0 ]
    # east's last record now holds west's values: east's controller is back as it was
    stop_sim
    cp east.txt nvram.txt
    start_sim "$port" --nvram "$work/nvram.txt" --trace "$work/trace.bin"
    run_kt7 west-read read "$port" -o /dev/null --controller west
    stop_sim
    cp "$core_expected/param_console_realistic.txt" nvram.txt
    start_sim "$port" --nvram "$work/nvram.txt" --trace "$work/trace.bin"
    run_kt7 east-read read "$port" -o /dev/null --controller east
    make_changed_file
    : >trace.bin
    run_kt7 looks write "$port" changed.txt --yes --raw --controller west
    check "a controller that looks like another is not written without a terminal (exit $(cat looks.rc))" \
        [ "$(cat looks.rc)" = 1 ]
    contains "it says which it looks like" looks.err "the controller on $port matches east (@"
    contains "and how much better" looks.err "0 slot(s) differ, much better than west (@"
    check "nothing written" [ "$(wire_writes | wc -l)" = 0 ]
}

# The visit report, byte for byte, from two imported files of known times.
visit_records() {
    cp "$controller" before.txt
    make_changed_file
    mv changed.txt after.txt
    touch -d '2027-01-02 09:30:00 UTC' before.txt
    touch -d '2027-01-02 11:45:00 UTC' after.txt
    run_kt7 import-before record import before.txt --controller east --by anna --note "before the service"
    run_kt7 import-after record import after.txt --controller east --by anna --note "motor 1 <new> & geared"
}

case_report() {  # 120 s
    visit_records
    local language form
    for language in en de; do
        for form in text html; do
            run_kt7 "visit-$language-$form" report --visit @1 @2 --lang "$language" --form "$form" -o "visit-$language.$form"
            expect_same_bytes "the $language visit report as $form" "$record_expected/visit-$language.$form" \
                "visit-$language.$form"
        done
    done
    run_kt7 since report --since 2027-01-02 east --lang en
    expect_same_bytes "--since the day reports the same visit" "$record_expected/visit-en.text" since.out
    run_kt7 two-controllers report --visit @2 @1 --lang en
    says two-controllers "the first record of a visit comes before the second: @2 is not older than @1"
}

# The page as a browser shows and prints it, without any script.
case_report_browser() {
    local browser
    browser=$(command -v chromium || command -v chromium-browser || true)
    [ -n "$browser" ] || { echo "skipped: no chromium"; exit 77; }
    visit_records
    run_kt7 page report --visit @1 @2 --lang de --form html -o visit.html
    check "the page holds no script" [ "$(grep -ci '<script' visit.html)" = 0 ]
    local artefacts=${KT7_ARTEFACTS:-$work}
    mkdir -p "$artefacts"
    local flags=(--headless --disable-gpu --no-sandbox --disable-dev-shm-usage "--window-size=1024,900")
    timeout 120 "$browser" "${flags[@]}" --screenshot="$artefacts/visit-report.png" "file://$work/visit.html" \
        >browser.out 2>&1
    check "a screenshot of the page is kept ($artefacts/visit-report.png)" [ -s "$artefacts/visit-report.png" ]
    timeout 120 "$browser" "${flags[@]}" --no-pdf-header-footer --print-to-pdf="$work/visit.pdf" \
        "file://$work/visit.html" >>browser.out 2>&1
    check "the page prints to PDF" grep -qa '^%PDF' visit.pdf
}

# Two kt7 runs at once keep both their records.
case_concurrent() {
    sim
    local second=./ttyKT7b first_pid
    first_pid=$SIM_PID
    start_sim "$second"
    local i
    for i in 1 2 3 4 5; do run_kt7 "a$i" read "$port" -o /dev/null; done &
    local loop=$!
    for i in 1 2 3 4 5; do run_kt7 "b$i" read "$second" -o /dev/null; done
    wait "$loop"
    kill -TERM "$first_pid"
    check "ten records ($(records))" [ "$(records)" = 10 ]
    cat ./*.err >all.err
    expect_same_bytes "no run was left unrecorded" /dev/null all.err
}

# A kill in the middle of a write: the record file is whole, the backup and
# the log stand.
case_sigkill() {
    sim
    run_kt7 first read "$port" -o /dev/null
    stop_sim
    sim --baud 1200
    make_changed_file
    "$KT7_BIN/kt7" write "$port" changed.txt --yes --backup b.txt --log write.log </dev/null >kill.out 2>kill.err &
    local pid=$!
    # The log of a slot is out once its read-back came: the first is, when the second is sent.
    until_writes 2
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    check "the record file is whole" [ "$(sqlite3 "$KT7_RECORD" 'PRAGMA integrity_check')" = ok ]
    run_kt7 killed history --json
    json_check killed "[(r['operation'], r['outcome'], r['source']) for r in d['records']][-1] == \
('write', 'unfinished: kt7 ended before the write was done', 'changed.txt')"
    expect_same_bytes "the backup holds the controller before" "$controller" b.txt
    check "the log holds the write" grep -qa 'sent: 57' write.log
    run_kt7 after history
    check "the record reads on (exit $(cat after.rc))" [ "$(cat after.rc)" = 0 ]
    # An ending signal the write waits for: the half-write is kept, and said so.
    sim --baud 1200
    make_file_changed_everywhere
    "$KT7_BIN/kt7" write "$port" everywhere.txt --yes --note "stopped halfway" </dev/null >term.out 2>term.err &
    pid=$!
    until_writes 3
    kill -TERM "$pid"
    wait "$pid" 2>/dev/null
    run_kt7 term-history history --json
    json_check term-history "d['records'][-1]['note'] == 'stopped halfway' and d['records'][-1]['exit_code'] == 4 and \
d['records'][-1]['outcome'].startswith('stopped by SIGTERM after') and \
d['records'][-1]['outcome'].endswith('slot(s): half-written') and len(d['records'][-1]['sent']) >= 3"
}

# the_same_without LABEL ARGS...: kt7 ARGS with the record as it stands, then
# with --no-record on a fresh controller: the same exit status, output and
# file; the record's run says one more line, TROUBLE, on standard error.
the_same_without() {
    local label=$1 trouble=$2
    shift 2
    sim
    run_kt7 "$label" "$@" -o "$label.txt"
    sim
    run_kt7 "$label-plain" "$@" -o "$label-plain.txt" --no-record
    expect_same_bytes "$label: the same file" "$label-plain.txt" "$label.txt"
    expect_same_bytes "$label: the same output" "$label-plain.out" "$label.out"
    check "$label: the same exit status" [ "$(cat "$label.rc")" = "$(cat "$label-plain.rc")" ]
    { cat "$label-plain.err"; printf 'kt7: this transfer was not recorded: %s\n' "$trouble"; } >"$label.said"
    expect_same_bytes "$label: says why it was not recorded" "$label.said" "$label.err"
}

case_locked_corrupt() {
    sim
    run_kt7 first read "$port" -o /dev/null
    python3 -c "
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute('BEGIN EXCLUSIVE')
print('held', flush=True)
time.sleep(60)" "$KT7_RECORD" >holder.out &
    local holder=$!
    local tries=0
    until grep -q held holder.out || [ "$tries" -gt 400 ]; do
        sleep 0.05
        tries=$((tries + 1))
    done
    the_same_without locked "$KT7_RECORD is locked by another program" read "$port"
    kill "$holder"
    wait "$holder" 2>/dev/null
    rm -f "$KT7_RECORD"*
    head -c 16384 "$controller" >"$KT7_RECORD"
    cp "$KT7_RECORD" corrupt.copy
    the_same_without corrupt "$KT7_RECORD is damaged or no service record (left as it is)" read "$port"
    expect_same_bytes "the damaged file is left as it was" corrupt.copy "$KT7_RECORD"
    run_kt7 corrupt-history history
    says corrupt-history "$KT7_RECORD is damaged or no service record (left as it is)"
}

# A full disk and a read-only one, in a small tmpfs of a mount namespace of
# the test's own (skipped where the system permits none).
case_full_readonly() {
    if [ -z "${RECORD_IN_NAMESPACE:-}" ]; then
        local unshare=(unshare -m)
        [ "$(id -u)" = 0 ] || unshare=(unshare -rm)
        if ! "${unshare[@]}" true 2>/dev/null; then
            echo "skipped: no mount namespace may be made here"
            exit 77
        fi
        RECORD_IN_NAMESPACE=1 exec "${unshare[@]}" bash "$record_tests/e2e.sh" full_readonly
    fi
    mkdir small
    mount -t tmpfs -o size=256k tmpfs small || { echo "skipped: no tmpfs may be mounted"; exit 77; }
    export KT7_RECORD=$work/small/record.sqlite
    sim
    run_kt7 first read "$port" -o /dev/null
    dd if=/dev/zero of=small/filler bs=4k 2>/dev/null
    the_same_without full "the disk of $KT7_RECORD is full" read "$port"
    rm small/filler
    mount -o remount,ro small
    the_same_without read-only "$KT7_RECORD is read-only" read "$port"
    umount -l small
}

"case_$1"
finish_checks
