#!/usr/bin/env bash
# End-to-end tests of nvservice.exe under Wine against kt7-sim, with the same
# reference session and expected files as the Linux build:
#   wine_e2e.sh EXE CASE     (see the case functions below)
# Needs KT7_BIN (the folder of kt7-sim). Each case boots its own throw-away
# Wine prefix in which COM1 leads to the simulator's pseudo-terminal.
# Exits 77 (skipped) when Wine or the exe is missing on a machine where they
# cannot be installed; as root they are expected to be there.
exe=$1
case_name=$2
wine_tests=$(cd "$(dirname "$0")" && pwd)

wine_loader=${KT7_WINE:-}
if [ -z "$wine_loader" ]; then
    for candidate in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)" "$(command -v wine 2>/dev/null)"; do
        if [ -n "$candidate" ] && [ -x "$candidate" ]; then
            wine_loader=$candidate
            break
        fi
    done
fi
wine_server=
for candidate in "$(dirname "${wine_loader:-/usr/lib/wine/wine64}")/wineserver" /usr/lib/wine/wineserver64 \
    "$(command -v wineserver 2>/dev/null)"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then
        wine_server=$candidate
        break
    fi
done

missing_tool() {
    if [ "$(id -u)" -eq 0 ]; then
        echo "FAIL: $1 (as root the test command installs it)" >&2
        exit 1
    fi
    echo "SKIP: $1"
    exit 77
}
[ -n "$wine_loader" ] && [ -x "$wine_loader" ] && [ -n "$wine_server" ] || missing_tool "Wine not found: install wine64"
[ -f "$exe" ] || missing_tool "$exe not built: install g++-mingw-w64-x86-64 and build again"

source "$(dirname "$0")/../lib/e2e.sh"
# shellcheck source=tests/console/session_lib.sh
source "$console_tests/session_lib.sh"

export WINEPREFIX=$work/wineprefix
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
link=$work/ttyKT7

wine_cleanup() {
    # The simulator outlives every Wine process that may still hold its line.
    "$wine_server" -k 2>/dev/null
    "$wine_server" -w 2>/dev/null
    cleanup
}
trap wine_cleanup EXIT

# A fresh prefix whose COM1 is the simulator's link. Wine lays its device
# links anew when its server starts, so the mapping goes into the registry and
# the server is let go before the first run.
boot_wine_once() {
    mkdir -p "$WINEPREFIX"
    "$wine_loader" wineboot -i >wineboot.out 2>&1 || { echo "wineboot: exit $?" >>wineboot.out; return 1; }
    "$wine_loader" reg add 'HKLM\Software\Wine\Ports' /v COM1 /t REG_SZ /d "$link" /f >>wineboot.out 2>&1 ||
        { echo "reg add COM1: exit $?" >>wineboot.out; return 1; }
    "$wine_server" -w
}

# Right after another case's Wine has ended, a fresh prefix has once failed
# to boot within 0.04 s on a loaded machine (Wine keys a prefix's server to
# the folder's device and inode, and a removed folder's inode is handed out
# again). The boot is tried again once the server for this prefix is gone.
boot_wine() {
    local try
    for try in 1 2 3; do
        boot_wine_once && return 0
        echo "Wine prefix, try $try:" >&2
        cat wineboot.out >&2
        "$wine_server" -k 2>/dev/null
        "$wine_server" -w 2>/dev/null
        rm -rf "$WINEPREFIX"
        sleep 1
    done
    return 1
}

set_wine_comspec() {
    "$wine_loader" reg add 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' \
        /v COMSPEC /t REG_SZ /d "$1" /f >/dev/null 2>&1
}

# run_exe NAME INPUT_FILE [ARGS...]: as run_nvservice, with nvservice.exe under Wine.
run_exe() {
    local name=$1 input=$2
    shift 2
    local status=0 started=$SECONDS
    timeout 600 "$wine_loader" "$exe" "$@" <"$input" >"$name.out" 2>"$name.err" || status=$?
    echo "$status" >"$name.rc"
    echo $((SECONDS - started)) >"$name.seconds"
}

input() {
    # shellcheck disable=SC2059  # the keys are written with printf's escapes
    printf "$1" >input.txt
}

# holds LABEL FILE TEXT: TEXT (backslash escapes, no formats) stands in FILE,
# line ends and all.
holds() {
    local text content
    text=$(printf '%b' "$3"; printf x)
    content=$(cat "$2"; printf x)
    if [[ "${content%x}" == *"${text%x}"* ]]; then pass "$1"; else count_failure "$1: \"$3\" not in $2"; fi
}

# Wine has no MODE: its interpreter reports the command line it could not run,
# and that report names the line nvservice built, MODE by its full path.
mode_report() {
    printf "'%s %s:12,n,8,1'" '"C:\windows\system32\MODE.COM"' "$1"
}

mode_was_run() {
    cat "$1.out" "$1.err" | grep -qF -- "$(mode_report "$2")"
}

mode_was_not_run() {
    ! mode_was_run "$@"
}

# The console transcript without the interpreter's report, should it stand
# there; the last line keeps its lack of a line end.
without_mode_report() {
    grep -vF -- "$(mode_report "$2")" "$1" >"$1.filtered"
    if [ -n "$(tail -c 1 "$1")" ]; then
        truncate -s -1 "$1.filtered"
    fi
}

# The reference session, COM1 by its default name.
case_session() {
    boot_wine || { count_failure "Wine prefix"; return; }
    session_prepare
    # shellcheck disable=SC2046
    start_sim "$link" $(session_sim_options)
    run_exe session "$(session_input)"
    "$wine_server" -w
    stop_sim
    echo "session under Wine: $(cat session.seconds) s"
    check "session ends with status 0" [ "$(cat session.rc)" = 0 ]
    check "MODE com1:12,n,8,1 went through the interpreter" mode_was_run session com1
    without_mode_report session.out com1
    session_compare session.out.filtered com1 crlf
}

# The read limits are the system's: a slot that gets no answer gives three
# tries that each end with a successful read of 0 bytes after the whole-read
# limit, and a reply that stops short gives the bytes that came.
case_timeouts() {
    boot_wine || { count_failure "Wine prefix"; return; }
    cp "$expected/zero.txt" nvram.txt
    input 'R\nx'

    start_sim "$link" --nvram "$work/nvram.txt" --silent-at 0
    run_exe silent input.txt
    "$wine_server" -w
    stop_sim
    holds "no answer: the walk stops at slot 0" silent.out '\r\n>>readCompleteRam()\r\n.readCompleteRam() failed!\r\n'
    check "no answer: three tries, each a read of 0 bytes" \
        [ "$(count_of kt7.log 'readBuf erg=1 bytesread=0')" = 3 ]
    # Three tries of 3 s; far less would mean the reads did not wait.
    check "no answer: the tries waited for the read limit ($(cat silent.seconds) s)" [ "$(cat silent.seconds)" -ge 6 ]

    rm -f kt7.log
    start_sim "$link" --nvram "$work/nvram.txt" --cut 2
    run_exe cut input.txt
    "$wine_server" -w
    stop_sim
    holds "short reply: the walk stops at slot 0" cut.out '.readCompleteRam() failed!\r\n'
    check "short reply: three tries, each ending with the two bytes that came" \
        [ "$(count_of kt7.log 'readBuf erg=1 bytesread=2')" = 3 ]
}

# The port name on the command line: the device form for COM10 and above,
# refused names, a port that does not exist, and the interpreter that MODE
# runs through.
case_command_line() {
    boot_wine || { count_failure "Wine prefix"; return; }
    cp "$expected/zero.txt" nvram.txt
    start_sim "$link" --nvram "$work/nvram.txt"
    input 'x'

    run_exe device input.txt '\\.\COM1'
    holds "device form: the port opens" device.out '\\\\.\\COM1 geoeffnet. Hdl='
    check "device form: MODE is given the name" mode_was_run device '\\.\COM1'

    local name index=0
    for name in 'com1&echo' 'com1 x' 'com1|more' '%PATH%' 'com1"' 'com1>x' 'com1^'; do
        index=$((index + 1))
        run_exe "refused$index" input.txt "$name"
        check "refused [$name]: exit status not 0" [ "$(cat "refused$index.rc")" != 0 ]
        holds "refused [$name]: says why" "refused$index.out" \
            "Der Portname $name ist unzulaessig: erlaubt sind nur Buchstaben, Ziffern und die Zeichen . _ - \\\\ :\r\n"
        check "refused [$name]: nothing is run, no port is used" \
            [ "$(count_of "refused$index.out" 'using Port')" = 0 -a ! -s "refused$index.err" ]
    done
    check "refused names leave nothing behind" [ ! -e x -a ! -e more ]

    rm -f kt7.log
    input 'R\nx'
    run_exe noport input.txt noport
    holds "missing port: the open fails" noport.out 'Fehler beim Oefnnen von noport!\r\n'
    holds "missing port: the reason, on standard error" noport.err 'noport: '
    holds "missing port: a hint" noport.err '(kein solcher Port, vorhandene zeigt der Geraete-Manager unter Anschluesse (COM & LPT))\r\n'
    check "missing port: the console and the log keep their own lines" \
        [ "$(count_of noport.out 'noport: ')" = 0 -a "$(count_of kt7.log 'noport: ')" = 0 ]
    holds "missing port: the read fails at once" noport.out '.readCompleteRam() failed!\r\n'
    check "missing port: three tries, nothing read" \
        [ "$(count_of kt7.log 'readBuf erg=0 bytesread=0')" = 3 ]
    check "missing port: status 0" [ "$(cat noport.rc)" = 0 ]

    # A device that opens but is no serial port: it has no line state, and a
    # port without timeouts would wait for ever on a read.
    input 'R\nx'
    run_exe nul input.txt NUL
    holds "no serial port: the open fails" nul.out 'Fehler beim Oefnnen von NUL!\r\n'
    holds "no serial port: why" nul.err 'GetCommState: '
    holds "no serial port: the read fails at once" nul.out '.readCompleteRam() failed!\r\n'
    check "no serial port: status 0" [ "$(cat nul.rc)" = 0 ]

    input 'x'
    set_wine_comspec 'C:\nowhere\cmd.exe'
    run_exe fallback input.txt
    check "COMSPEC names no program: cmd.exe of the system folder runs MODE" mode_was_run fallback com1
    set_wine_comspec 'C:\windows\system32\hostname.exe'
    run_exe comspec input.txt
    check "COMSPEC names another program: that one is run" mode_was_not_run comspec com1
    holds "COMSPEC names another program: the port still opens" comspec.out 'com1 geoeffnet. Hdl='
    "$wine_server" -w
    stop_sim
}

# A cmd.exe, mode.exe or mode.bat in the working folder is never run: the
# interpreter and MODE are named by their places in the system folder, also
# where COMSPEC gives a bare name.
case_planted() {
    [ -n "${KT7_WINDOWS_CC:-}" ] || missing_tool "no MinGW C compiler for the marker program"
    boot_wine || { count_failure "Wine prefix"; return; }
    printf '#include <stdio.h>\nint main(int c, char** v) { FILE* f = fopen("planted.txt", "a");\n'\
'if (f) { fprintf(f, "%%s\\n", v[0]); fclose(f); } return 0; }\n' >marker.c
    "$KT7_WINDOWS_CC" -o marker.exe marker.c || { count_failure "marker program"; return; }
    cp marker.exe cmd.exe
    cp marker.exe mode.exe
    printf '@echo mode.bat>>planted.txt\r\n' >mode.bat
    cp "$expected/zero.txt" nvram.txt
    start_sim "$link" --nvram "$work/nvram.txt"
    input 'x'
    run_exe planted input.txt
    check "MODE of the system folder went through the interpreter" mode_was_run planted com1
    # shellcheck disable=SC2002  # the file may be missing, cat then says nothing
    check "no planted program ran ($(cat planted.txt 2>/dev/null | tr '\r\n' '  '))" [ ! -e planted.txt ]
    set_wine_comspec 'cmd.exe'
    run_exe bare input.txt
    check "COMSPEC of a bare name: MODE still runs" mode_was_run bare com1
    check "COMSPEC of a bare name: no planted program ran" [ ! -e planted.txt ]
    "$wine_server" -w
    stop_sim
}

# Only a serial port is a port: a file named as the port is refused and left
# as it was. A device name is no file name: saving as com1 sends nothing down
# the line. Saving over a file replaces it whole.
case_files_and_devices() {
    boot_wine || { count_failure "Wine prefix"; return; }
    printf 'the victim\r\n' >victim.txt
    input 'R\nx'
    run_exe victim input.txt victim.txt
    holds "a file as the port: the open fails" victim.out 'Fehler beim Oefnnen von victim.txt!\r\n'
    holds "a file as the port: why" victim.err 'victim.txt: kein serieller Port'
    check "a file as the port: it is left as it was" [ "$(cat victim.txt)" = $'the victim\r' ]

    cp "$expected/zero.txt" nvram.txt
    start_sim "$link" --nvram "$work/nvram.txt" --trace "$work/trace.bin"
    printf 'old\r\n' >old.txt
    input 'S com1\nS COM1.txt\nE nul.txt\nP aux\nL prn\nS old.txt\nx'
    run_exe devices input.txt
    "$wine_server" -w
    stop_sim
    local name
    for name in com1 COM1.txt nul.txt aux prn; do
        holds "$name: refused as a device" devices.out "($name)\r\nFehler: $name ist ein Geraetename, keine Datei!\r\n"
    done
    check "nothing went down the line" [ ! -s trace.bin ]
    expect_same_bytes "saving over a file replaces it whole" "$expected/zero.txt" old.txt
    check "no new file left beside it" [ -z "$(find . -maxdepth 1 -name 'kt7~*')" ]
}

# kt7.exe, built beside nvservice.exe: read, verify and write on COM1, its
# results on standard output whole (no MODE report, no doubled CR).
kt7_exe=$(dirname "$exe")/kt7.exe

run_kt7_exe() {
    local name=$1 status=0
    shift
    timeout 600 "$wine_loader" "$kt7_exe" "$@" </dev/null >"$name.out" 2>"$name.err" || status=$?
    echo "$status" >"$name.rc"
}

# The writes the controller got, one a line.
wire_writes() {
    tr '\r' '\n' <trace.bin | grep -a '^W' || true
}

case_kt7() {
    [ -f "$kt7_exe" ] || missing_tool "$kt7_exe not built: install g++-mingw-w64-x86-64 and build again"
    boot_wine || { count_failure "Wine prefix"; return; }
    cp "$expected/session-nvram-before.txt" nvram.txt
    awk 'NR==7 || NR==13 || NR==41 {sub(/^ *[0-9-]+/, sprintf("%5d", $1 + 3))} {printf "%s\n", $0}' RS='\r\n' \
        nvram.txt | sed 's/$/\r/' >changed.txt
    start_sim "$link" --nvram "$work/nvram.txt" --trace "$work/trace.bin"

    run_kt7_exe read read COM1 -o read.txt
    run_kt7_exe stdout read COM1
    run_kt7_exe device read '\\.\COM1' -o device.txt
    check "kt7.exe read: exit 0" [ "$(cat read.rc)" = 0 -a "$(cat stdout.rc)" = 0 -a "$(cat device.rc)" = 0 ]
    expect_same_bytes "kt7.exe read -o: the controller's file" "$expected/session-nvram-before.txt" read.txt
    expect_same_bytes "kt7.exe read to standard output: the same bytes" "$expected/session-nvram-before.txt" stdout.out
    expect_same_bytes "kt7.exe read of \\.\COM1" "$expected/session-nvram-before.txt" device.txt

    run_kt7_exe same verify COM1 read.txt
    run_kt7_exe differs verify COM1 changed.txt
    check "kt7.exe verify: 0 for the same file, 1 for a changed one" \
        [ "$(cat same.rc)" = 0 -a "$(cat differs.rc)" = 1 ]
    holds "kt7.exe verify names the differences" differs.out '3 of 62 slots differ\n'

    run_kt7_exe write write COM1 changed.txt --backup backup.txt --yes
    check "kt7.exe write: exit 0" [ "$(cat write.rc)" = 0 ]
    [ "$(cat write.rc)" = 0 ] || sed 's/^/    /' write.err >&2
    check "kt7.exe write: the three differing slots, nothing else" [ "$(wire_writes | wc -l)" = 3 ]
    expect_same_bytes "kt7.exe write: the backup is the controller before" "$expected/session-nvram-before.txt" backup.txt
    run_kt7_exe after verify COM1 changed.txt
    check "kt7.exe verify after the write: exit 0" [ "$(cat after.rc)" = 0 ]

    # The service record in %LOCALAPPDATA%, a restore of the first read through it.
    check "kt7.exe keeps its record in %LOCALAPPDATA%\\kt7" \
        [ -n "$(find "$WINEPREFIX/drive_c/users" -path '*/AppData/Local/kt7/service-record.sqlite')" ]
    run_kt7_exe history history --json
    check "kt7.exe history: each run, the write with its slots sent" python3 -c "import json, sys
d = json.load(open('history.out'))
ops = [r['operation'] for r in d['records']]
sent = [s['address'] for s in d['records'][ops.index('write')]['sent']]
sys.exit(0 if ops == ['read', 'read', 'read', 'verify', 'verify', 'write', 'verify'] and sent == [6, 12, 40] else 1)"
    : >trace.bin
    run_kt7_exe restore write COM1 @1 --yes
    check "kt7.exe write @1: exit 0, the three slots back" [ "$(cat restore.rc)" = 0 -a "$(wire_writes | wc -l)" = 3 ]
    run_kt7_exe restored diff @1 port:COM1 --no-record
    check "kt7.exe: the controller holds @1 again" [ "$(cat restored.rc)" = 0 ]

    run_kt7_exe ports ports --json
    check "kt7.exe ports: exit 0, a JSON document" \
        python3 -c "import json,sys; d=json.load(open('ports.out')); sys.exit(0 if isinstance(d['ports'], list) else 1)"

    run_kt7_exe noport read COM9 -o none.txt
    check "kt7.exe read of a port that is not there: exit 3" [ "$(cat noport.rc)" = 3 ]
    "$wine_server" -w
    stop_sim
}

# kt7.exe doctor: an FTDI adapter's latency timer read from, and set in, a
# seeded registry key of its driver; COM12 named in its device form.
case_doctor() {
    [ -f "$kt7_exe" ] || missing_tool "$kt7_exe not built: install g++-mingw-w64-x86-64 and build again"
    boot_wine || { count_failure "Wine prefix"; return; }
    local parameters='HKLM\SYSTEM\CurrentControlSet\Enum\FTDIBUS\VID_0403+PID_6001+KT7A0001A\0000\Device Parameters'
    "$wine_loader" reg add "$parameters" /v PortName /t REG_SZ /d COM12 /f >/dev/null 2>&1 &&
        "$wine_loader" reg add "$parameters" /v LatencyTimer /t REG_DWORD /d 16 /f >/dev/null 2>&1 &&
        "$wine_loader" reg add 'HKLM\Software\Wine\Ports' /v COM12 /t REG_SZ /d "$link" /f >/dev/null 2>&1 ||
        { count_failure "seeding the registry"; return; }
    "$wine_server" -w
    cp "$expected/session-nvram-before.txt" nvram.txt
    start_sim "$link" --nvram "$work/nvram.txt"

    run_kt7_exe plain doctor COM1
    check "kt7.exe doctor COM1: exit 0, no adapter's timer" [ "$(cat plain.rc)" = 0 ]
    holds "kt7.exe doctor COM1: none to look at" plain.out 'latency timer: none (not an FTDI adapter)'
    run_kt7_exe high doctor COM12 --json
    cat >high.py <<'EOF'
import json, sys
checks = {c['check']: c for c in json.load(open('high.out'))['ports'][0]['checks']}
latency, name = checks['latency timer'], checks['name']
ok = not latency['ok'] and latency['words'].startswith('16 ms') and 'FTDIBUS\\VID_0403+PID_6001+KT7A0001A' in latency['fix']
ok = ok and name['words'].startswith('COM12 opens as \\\\.\\COM12 ') and checks['round trip']['ok']
sys.exit(0 if ok else 1)
EOF
    check "kt7.exe doctor COM12: exit 1, the 16 ms timer to mend" [ "$(cat high.rc)" = 1 ]
    check "kt7.exe doctor COM12 --json: its key named, the device form, the round trip" python3 high.py
    python3 high.py || sed 's/^/    /' high.out high.err >&2
    run_kt7_exe fixed doctor COM12 --fix
    holds "kt7.exe doctor --fix: set in the registry" fixed.out 'latency timer: 1 ms (set now by --fix)'
    "$wine_loader" reg query "$parameters" /v LatencyTimer >query.out 2>&1
    check "kt7.exe doctor --fix: LatencyTimer is 1 in the key" grep -qi 'LatencyTimer.*REG_DWORD.*0x1\b' query.out
    "$wine_server" -w
    stop_sim
}

# kt7.exe serve: the bench page of the Windows build, reached from the Linux
# side over loopback (wine_serve_test.py); it starts its own simulator on the
# link that COM1 leads to.
case_serve() {
    [ -f "$kt7_exe" ] || missing_tool "$kt7_exe not built: install g++-mingw-w64-x86-64 and build again"
    boot_wine || { count_failure "Wine prefix"; return; }
    local status=0
    KT7_WINE=$wine_loader KT7_EXE=$kt7_exe KT7_WORK=$work PYTHONDONTWRITEBYTECODE=1 \
        timeout 800 "${KT7_BROWSER_PYTHON:-python3}" "$wine_tests/wine_serve_test.py" || status=$?
    "$wine_server" -w
    case $status in
    0) pass "kt7.exe serve under Wine" ;;
    77) missing_tool "Selenium or Chromium for the bench page" ;;
    *) count_failure "kt7.exe serve under Wine (status $status)" ;;
    esac
}

# kt7.exe through Debian's ser2net on loopback (Winsock), RFC 2217 and raw TCP.
case_kt7_network() {
    [ -f "$kt7_exe" ] || missing_tool "$kt7_exe not built: install g++-mingw-w64-x86-64 and build again"
    command -v ser2net >/dev/null || missing_tool "ser2net not found: install ser2net"
    # shellcheck source=tests/lib/ser2net.sh
    source "$KT7_TEST_LIB/ser2net.sh"
    boot_wine || { count_failure "Wine prefix"; return; }
    cp "$expected/session-nvram-before.txt" nvram.txt
    start_sim "$link" --nvram "$work/nvram.txt" --trace "$work/trace.bin"
    start_ser2net "$work" "$(readlink "$link")" 9600n81 || { count_failure "ser2net"; return; }
    local via port
    for via in rfc2217 tcp; do
        port=$via://127.0.0.1:$S2N_RFC2217
        [ "$via" = tcp ] && port=tcp://127.0.0.1:$S2N_RAW
        run_kt7_exe "$via" read "$port" -o "$via.txt"
        check "kt7.exe read $port: exit 0" [ "$(cat "$via.rc")" = 0 ]
        expect_same_bytes "kt7.exe read $port: the controller's file" "$expected/session-nvram-before.txt" "$via.txt"
        poll_until 20 ser2net_idle
    done
    local closed
    closed=$(free_port)
    run_kt7_exe refused get "rfc2217://127.0.0.1:$closed" 0
    check "kt7.exe, no server: exit 3" [ "$(cat refused.rc)" = 3 ]
    holds "kt7.exe, no server: in words" refused.err "127.0.0.1:$closed refused the connection"
    "$wine_server" -w
    stop_ser2net
    stop_sim
}

"case_$case_name"
finish_checks
