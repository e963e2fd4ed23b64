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
core_expected=$tests_dos/../core/expected
source "$tests_dos/../lib/sim.sh"
source "$tests_dos/../lib/checks.sh"
source "$tests_dos/../lib/poll.sh"

deadline_seconds=60

dos_cleanup() {
    tmux -L "$socket" kill-server 2>/dev/null
    stop_sim
    rm -rf "$work"
}

dos_setup() {
    work=$(mktemp -d)
    socket=kt7dos-$$-$RANDOM
    trap dos_cleanup EXIT
    cd "$work"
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

# True when the last non-empty rows of the screen are exactly the arguments.
tail_is() {
    local expected actual
    expected=$(printf '%s\n' "$@")
    actual=$(screen | grep -v '^$' | tail -n $#)
    [ "$actual" = "$expected" ]
}

wait_until() {
    local what=$1
    shift
    poll_until "$deadline_seconds" "$@" || stop_test "waited ${deadline_seconds}s for $what"
}

wait_tail() {
    wait_until "the rows: $*" tail_is "$@"
}

row_is() {
    [ "$(screen | sed -n "$1p")" = "$2" ]
}

wait_prompt_row() {
    wait_until "the prompt in row $1" row_is "$1" ">>"
}

keys() {
    tmux -L "$socket" send-keys "$@"
}

type_text() {
    tmux -L "$socket" send-keys -l -- "$1"
}

# Types a file name at the prompt that ends the screen and presses Enter.
answer_prompt() {
    local prompt=$1 name=$2
    wait_until "the prompt '$prompt'" tail_ends_with "$prompt"
    [ -n "$name" ] && type_text "$name"
    keys Enter
}

tail_ends_with() {
    local last
    last=$(screen | grep -v '^$' | tail -n 1)
    [ "${last%"$1"}" != "$last" ]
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

# The buffer grid of a parameter file's values, as Show buffer lists it.
grid_of() {
    awk '{ printf "%2d:%5d ", NR - 1, $1; if ((NR - 1) % 8 == 7) printf "\n" }' "$1" | sed 's/[[:space:]]*$//'
}
