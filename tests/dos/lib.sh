# shellcheck shell=bash
# Helpers for driving nvservice-dos in a real terminal (tmux, 80 x 25) against
# kt7-sim on a pseudo-terminal link. Needs KT7_BIN. Source it, then:
#   dos_setup                     work folder, private tmux socket, cleanup trap
#   dos_start                     runs nvservice-dos on $work/com1 (extra env as arguments)
#   screen                        the 25 rows as they stand, trailing blanks cut
#   wait_tail LINE...             until the last non-empty rows are these lines
#   wait_prompt_row N             until row N holds the start prompt
#   keys KEY...                   tmux key names (Enter, Up, IC, C-c, ...)
#   type_text TEXT                literal characters
#   wait_exit                     until the program has ended; prints its exit code
#   stop_test MESSAGE             shows the screen and ends the test (tests/lib/checks.sh)

tests_dos=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck disable=SC2034  # for the scripts that source this file
core_expected=$tests_dos/../core/expected
source "$tests_dos/../lib/sim.sh"
source "$tests_dos/../lib/checks.sh"
source "$tests_dos/../lib/poll.sh"
source "$tests_dos/../lib/dos_dialogue.sh"

# Time bounds stretch for slow builds (scripts/sanitize sets KT7_SLOW=3).
deadline_seconds=$((60 * ${KT7_SLOW:-1}))
enter_key=Enter

dos_cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null
    stop_sim
    rm -rf "$work"
}

dos_setup() {
    work=$(mktemp -d)
    socket=kt7dos-$$-$RANDOM
    trap dos_cleanup EXIT
    cd "$work" || exit 1
}

# run_in_screen SOCKET FOLDER COMMAND: COMMAND in a detached tmux pane of the
# PC screen's 80 x 25, working in FOLDER.
run_in_screen() {
    tmux -L "$1" new-session -d -x 80 -y 25 -c "$2" "$3"
}

dos_start() {
    local environment="LC_ALL=C.UTF-8 NVSERVICE_COM1=$work/com1 $*"
    rm -f "$work/exit-code"
    run_in_screen "$socket" "$work" \
        "env $environment '$KT7_BIN/nvservice-dos' 2>'$work/stderr'; echo \$? >'$work/exit-code.tmp'; stty -a >'$work/stty-after' 2>&1; mv '$work/exit-code.tmp' '$work/exit-code'"
}

screen() {
    tmux -L "$socket" capture-pane -p 2>/dev/null | sed 's/[[:space:]]*$//'
}

# What a stopped test shows besides its message.
show_context() {
    echo "--- screen ---"
    screen
    echo "--------------"
}

wait_prompt_row() {
    wait_row "$1" ">>"
}

keys() {
    tmux -L "$socket" send-keys "$@"
}

type_text() {
    tmux -L "$socket" send-keys -l -- "$1"
}

wait_exit() {
    poll_until "$deadline_seconds" test -e "$work/exit-code" || stop_test "nvservice-dos did not end"
    cat "$work/exit-code"
}

# The terminal is back in its normal mode once the program has ended.
check_terminal_restored() {
    grep -Eq '(^| )icanon( |$)' "$work/stty-after" && grep -Eq '(^| )echo( |$)' "$work/stty-after" ||
        { cat "$work/stty-after" >&2; stop_test "terminal left without icanon/echo"; }
}
