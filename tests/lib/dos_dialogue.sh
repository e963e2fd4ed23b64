# shellcheck shell=bash
# shellcheck disable=SC2154  # deadline_seconds and enter_key come from the bed's lib.sh
# The screen dialogue of nvservice-dos as its end-to-end tests check it, for
# both builds: the Linux program in tmux (tests/dos/lib.sh) and the DOS
# program in DOSBox (tests/dosbox/lib.sh). The sourcing lib gives `screen`
# (the 25 rows), `keys`, `type_text`, `wait_exit`, and sets deadline_seconds
# and enter_key (its name of the Enter key); checks.sh and poll.sh come first.
#   tail_is LINE... / wait_tail LINE...   the last non-empty rows are these lines
#   row_is N TEXT / wait_row N TEXT       row N is TEXT
#   tail_ends_with TEXT                   the last non-empty row ends with TEXT
#   answer_prompt PROMPT NAME             NAME typed at PROMPT, then Enter
#   check_start_screen                    the 25 rows of the start screen, row by row
#   expect_exit CODE                      the program ended with CODE
#   grid_of FILE                          a parameter file's values as Show buffer lists them
#   show_buffer_is FILE                   B, then the listing of FILE's values between two prompts
#   values_file VALUE...                  a parameter file of these values
#   read_commands                         the wire bytes of one Read NVRAM
# help_rows and stars hold the help's key lines and an asterisk row;
# no_answer what the verify error's second line shows for a slot that did not answer.

help_rows=("H,? = Help" "R   = Read NVRAM" "W   = Write + Verify NVRAM" "V   = Verify NVRAM" "L   = Load File"
    "S   = Save File" "B   = Show buffer" "P   = Save German Protocol File" "E   = Save English Protocol File"
    "X   = Exit")
stars=$(printf '%80s' '' | tr ' ' '*')
# shellcheck disable=SC2034  # for the scripts that source this file
no_answer="no answer from the controller"

wait_until() {
    local what=$1
    shift
    poll_until "$deadline_seconds" "$@" || stop_test "waited ${deadline_seconds}s for $what"
}

# A line longer than the screen's 80 columns goes on in the next row (a long
# path in a message), as the PC shows it.
tail_is() {
    local expected actual
    expected=$(printf '%s\n' "$@" | fold -w 80 | sed 's/[[:space:]]*$//')
    actual=$(screen | grep -v '^$' | tail -n "$(grep -c '' <<<"$expected")")
    [ "$actual" = "$expected" ]
}

wait_tail() {
    wait_until "the rows: $*" tail_is "$@"
}

row_is() {
    [ "$(screen | sed -n "$1p")" = "$2" ]
}

wait_row() {
    wait_until "row $1: $2" row_is "$1" "$2"
}

tail_ends_with() {
    local last
    last=$(screen | grep -v '^$' | tail -n 1)
    [ "${last%"$1"}" != "$last" ]
}

# Types a file name at the prompt that ends the screen and presses Enter.
answer_prompt() {
    local prompt=$1 name=$2
    wait_until "the prompt '$prompt'" tail_ends_with "$prompt"
    [ -n "$name" ] && type_text "$name"
    keys "$enter_key"
}

check_start_screen() {
    local expected=("$stars" "                 Service-Programm fuer KT7-NVRAM-Programmierung" "$stars" "" ""
        "${help_rows[@]}" "" ">>" "" "" "" "" "" "" "" "")
    local actual row
    mapfile -t actual < <(screen)
    for row in $(seq 0 24); do
        [ "${actual[$row]:-}" = "${expected[$row]}" ] ||
            stop_test "row $((row + 1)) is '${actual[$row]:-}', expected '${expected[$row]}'"
    done
}

expect_exit() {
    local code
    code=$(wait_exit)
    [ "$code" = "$1" ] || stop_test "exit code $code, expected $1"
}

grid_of() {
    awk '{ printf "%2d:%5d ", NR - 1, $1; if ((NR - 1) % 8 == 7) printf "\n" }' "$1" | sed 's/[[:space:]]*$//'
}

show_buffer_is() {
    local grid
    mapfile -t grid < <(grid_of "$1")
    keys b
    wait_tail ">>" "${grid[@]}" ">>"
}

# One value per line; the rest of each line is left out.
values_file() {
    printf '%s\r\n' "$@"
}

read_commands() {
    local a
    for a in $(seq 0 63); do printf 'R%d\r' "$a"; done
}
