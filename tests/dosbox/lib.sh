# shellcheck shell=bash
# Helpers for driving the DOS build of nvservice-dos in DOSBox against
# kt7-sim. Each run has its own X server (Xvfb), its own TCP port and its own
# C: drive, so runs can go side by side. Needs KT7_BIN (kt7-sim), KT7_DOS_BIN
# (NVSDOS.COM and the fixtures) and KT7_GLYPHS (the glyph table; learn_glyphs
# writes it). Source it, then:
#   dosbox_setup                     work folder ($drive is C:), cleanup trap
#   dosbox_start [--no-interpreter] [kt7-sim options...]
#                                    kt7-sim on a pseudo-terminal joined to
#                                    DOSBox's COM1, then NVSDOS.COM in DOSBox
#   screen                           the 25 rows as they stand, trailing blanks cut
#   cells                            the rows as "code:attribute" cells
#   keys KEY...                      X key names (r, Up, Insert, Return, ...)
#   type_text TEXT                   characters
#   wait_exit                        until NVSDOS.COM has ended; its exit code
#   release_hold                     lets DOSBox end after the program has
#   stop_test MESSAGE                shows the screen and ends the test (tests/lib/checks.sh)
# and the dialogue checks of tests/lib/dos_dialogue.sh.

tests_dosbox=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck disable=SC2034  # for the scripts that source this file
core_expected=$tests_dosbox/../core/expected
source "$tests_dosbox/../lib/sim.sh"
source "$tests_dosbox/../lib/checks.sh"
source "$tests_dosbox/../lib/poll.sh"
source "$tests_dosbox/../lib/dos_dialogue.sh"
: "${KT7_DOS_BIN:?KT7_DOS_BIN must name the folder of NVSDOS.COM}"

deadline_seconds=90
enter_key=Return

# Exits 77 (skipped) when a tool or NVSDOS.COM is missing on a machine where
# they cannot be installed; as root the test command installs them.
require_test_bed() {
    local missing=() tool
    for tool in dosbox Xvfb xdotool xwd socat python3; do
        command -v "$tool" >/dev/null || missing+=("$tool")
    done
    [ -e "$KT7_DOS_BIN/NVSDOS.COM" ] || missing+=("$KT7_DOS_BIN/NVSDOS.COM")
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "FAIL: missing ${missing[*]} (as root the test command installs it)" >&2
        exit 1
    fi
    echo "SKIP: missing ${missing[*]}" >&2
    exit 77
}
xwd_screen=(python3 "$tests_dosbox/xwd_screen.py")

# Each step on its own, so that one that fails (under set -e too) leaves no
# process of the run behind.
stop_pid() {
    if [ -n "${1:-}" ]; then
        kill "$1" 2>/dev/null || true
        wait "$1" 2>/dev/null || true
    fi
}

dosbox_cleanup() {
    stop_pid "${dosbox_pid:-}"
    stop_pid "${socat_pid:-}"
    stop_sim || true
    stop_pid "${xvfb_pid:-}"
    if [ -n "${KT7_KEEP:-}" ]; then
        echo "kept $work" >&2
    else
        rm -rf "$work"
    fi
}

dosbox_setup() {
    require_test_bed
    work=$(mktemp -d)
    drive=$work/c
    mkdir "$drive"
    trap dosbox_cleanup EXIT
    cd "$drive" || exit 1
    start_xvfb
}

start_xvfb() {
    exec {display_fd}<> <(:)
    # -noreset: a server that resets as its last client leaves refuses the next one for a moment.
    Xvfb -displayfd "$display_fd" -screen 0 800x600x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
    xvfb_pid=$!
    local number
    read -r -t 30 number <&"$display_fd" || { cat "$work/xvfb.log" >&2; stop_test "Xvfb did not start"; }
    export DISPLAY=:$number
}

free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# socat listens first: DOSBox connects once, at its start, and never again.
start_socat() {
    for _ in 1 2 3 4 5; do
        port=$(free_port)
        # socat_tcp_options: more options of the TCP side (scripts/bench-dosbox
        # sets ",nodelay", so that no character waits for Nagle's rule).
        socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr${socat_tcp_options:-}" "OPEN:$work/com1,raw,echo=0" \
            2>"$work/socat.log" &
        socat_pid=$!
        sleep 0.2
        kill -0 "$socat_pid" 2>/dev/null && return 0
    done
    stop_test "socat could not listen: $(cat "$work/socat.log")"
}

# The emulator's settings, a serial line to `port` when there is one, and
# the autoexec given on standard input.
write_dosbox_conf() {
    {
        cat <<CONF
[sdl]
fullscreen=false
output=surface
autolock=false
[dosbox]
machine=svga_s3
memsize=16
[render]
frameskip=0
aspect=false
scaler=none
[mixer]
nosound=true
[speaker]
pcspeaker=false
tandy=off
disney=false
[sblaster]
sbtype=none
[gus]
gus=false
[joystick]
joysticktype=none
[serial]
serial1=$([ -n "${port:-}" ] && echo "nullmodem server:127.0.0.1 port:$port transparent:1 rxdelay:5000" || echo disabled)
serial2=disabled
[autoexec]
@echo off
mount c "$drive"
c:
CONF
        cat
    } >"$work/dosbox.conf"
}

# NVSDOS.COM, then its exit code into EXITCODE.TXT (DOSBox's shell knows no
# %ERRORLEVEL%), then HOLD.COM keeps the screen as the program left it.
write_program_autoexec() {
    local run_interpreter=$1
    if [ "$run_interpreter" = yes ]; then
        echo 'copy z:\command.com c:\ >NUL'
    fi
    cat <<'AUTOEXEC'
NVSDOS.COM
if errorlevel 255 goto code255
if errorlevel 1 goto code1
echo 0 >EXITCODE.TXT
goto hold
:code255
echo 255 >EXITCODE.TXT
goto hold
:code1
echo 1 >EXITCODE.TXT
:hold
HOLD.COM
exit
AUTOEXEC
}

found_window() {
    window=$(xdotool search --all --pid "$dosbox_pid" --name DOSBox 2>/dev/null | head -n 1)
    [ -n "$window" ]
}

# DOSBox on $work/dosbox.conf; sets dosbox_pid and window.
run_dosbox() {
    SDL_AUDIODRIVER=dummy dosbox -conf "$work/dosbox.conf" -noconsole >"$work/dosbox.log" 2>&1 &
    dosbox_pid=$!
    poll_until 30 found_window ||
        stop_test "no DOSBox window: $(tail -n 3 "$work/dosbox.log"; ps -o pid,stat,args -p "$dosbox_pid")"
}

# The C: drive's programs and kt7-sim (with these options) on a
# pseudo-terminal that socat joins to the TCP port of DOSBox's COM1.
# scripts/demo-dosbox and scripts/bench-dosbox start DOSBox on it too.
start_serial_link() {
    cp "$KT7_DOS_BIN/NVSDOS.COM" "$KT7_DOS_BIN/fixtures/MODE.COM" "$KT7_DOS_BIN/fixtures/HOLD.COM" "$drive/"
    start_sim "$work/com1" "$@" || stop_test "kt7-sim did not start"
    start_socat
}

dosbox_start() {
    local run_interpreter=yes
    if [ "${1:-}" = --no-interpreter ]; then
        run_interpreter=no
        shift
    fi
    start_serial_link "$@"
    write_program_autoexec "$run_interpreter" | write_dosbox_conf
    run_dosbox
}

capture() {
    xwd -silent -id "$window" >"$work/screen.xwd" 2>/dev/null
}

screen() {
    capture && "${xwd_screen[@]}" text "$work/screen.xwd" "$KT7_GLYPHS" 2>/dev/null
}

cells() {
    capture && "${xwd_screen[@]}" cells "$work/screen.xwd" "$KT7_GLYPHS"
}

# What a stopped test shows besides its message.
show_context() {
    if [ -n "${window:-}" ]; then
        echo "--- screen ---"
        screen
        echo "--------------"
    fi
}

keys() {
    xdotool key --window "$window" --delay 60 "$@" 2>/dev/null
}

# Characters as X key names, one key each. DOSBox keeps its own shift state
# from the key events, so a shifted character is sent with the Shift key.
type_text() {
    local text=$1 names=() i c
    for ((i = 0; i < ${#text}; i++)); do
        c=${text:i:1}
        case $c in
        [a-z0-9]) names+=("$c") ;;
        [A-Z]) names+=("shift+${c,}") ;;
        .) names+=(period) ;;
        _) names+=(shift+minus) ;;
        -) names+=(minus) ;;
        ' ') names+=(space) ;;
        \\) names+=(backslash) ;;
        :) names+=(shift+semicolon) ;;
        '?') names+=(shift+slash) ;;
        *) stop_test "type_text: no key name for '$c'" ;;
        esac
    done
    [ ${#names[@]} -eq 0 ] || keys "${names[@]}"
}

# The exit code that the autoexec wrote; DOSBox then waits in HOLD.COM, with
# the screen as the program left it, until release_hold.
wait_exit() {
    poll_until "$deadline_seconds" test -s "$drive/EXITCODE.TXT" || stop_test "NVSDOS.COM did not end"
    tr -d ' \r\n' <"$drive/EXITCODE.TXT"
}

release_hold() {
    keys space
    wait "$dosbox_pid" 2>/dev/null
    dosbox_pid=
}

learnt_glyphs() {
    capture && "${xwd_screen[@]}" learn "$work/screen.xwd" "$1" 2>/dev/null
}

# Runs GLYPHS.COM and learns the emulator's font from its grid into KT7_GLYPHS.
learn_glyphs() {
    cp "$KT7_DOS_BIN/fixtures/GLYPHS.COM" "$drive/"
    port=
    printf 'GLYPHS.COM\nexit\n' | write_dosbox_conf
    run_dosbox
    local table=$work/glyphs.json
    poll_until 30 learnt_glyphs "$table" ||
        { "${xwd_screen[@]}" learn "$work/screen.xwd" "$table"; stop_test "no glyph grid"; }
    mv "$table" "$KT7_GLYPHS"
    keys space
}
