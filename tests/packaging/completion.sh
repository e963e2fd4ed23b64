#!/usr/bin/env bash
# The bash completion of the programs' arguments, on a device tree of its own:
# the ports nvservice is offered are the present ones, in the names it takes.
set -uo pipefail
: "${KT7_SOURCE:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# Two PC ports of which only the first has a UART, two USB adapters, one ACM
# device, and a device whose name is too long for nvservice.
mkdir -p "$work/dev" "$work/sys/class/tty"/{ttyS0,ttyS1,ttyS12}
touch "$work/dev"/{ttyS0,ttyS1,ttyS12,ttyUSB0,ttyUSB1,ttyACM0,rfcomm123456789,null}
echo 4 >"$work/sys/class/tty/ttyS0/type"
echo 0 >"$work/sys/class/tty/ttyS1/type"
echo 4 >"$work/sys/class/tty/ttyS12/type"
mkdir "$work/here" && touch "$work/here/ttyKT7" "$work/here/trace.bin"
cd "$work/here" || exit 1

_kt7_dev=$work/dev _kt7_sys=$work/sys
# shellcheck source=/dev/null
source "$KT7_SOURCE/scripts/completion/kt7-service-tools.bash"

# complete_line WORDS...: what the completion offers for the last word, sorted, one line.
complete_line() {
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    local function
    function=$(complete -p "$1" | sed -n 's/.* -F \([^ ]*\) .*/\1/p')
    "$function" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'
}

# words | expected offer
# kt7-sim and kt7 are asked for their switches: the built ones.
: "${KT7_BIN:?}"
PATH=$KT7_BIN:$PATH
while IFS='|' read -r words expected; do
    # shellcheck disable=SC2086
    got=$(complete_line $words "")
    [ "$got" = "$expected" ] || { echo "FAIL: '$words ...' offers '$got', not '$expected'" >&2; failed=1; }
done <<EOF_CASES
nvservice|--help --version com1 com13 ttyACM0 ttyUSB0 ttyUSB1
nvservice com1|
nvservice-dos|--help --version
nvservice-dos --help|
kt7-sim --device|$work/dev/rfcomm123456789 $work/dev/ttyACM0 $work/dev/ttyS0 $work/dev/ttyS12 $work/dev/ttyUSB0 $work/dev/ttyUSB1
kt7-sim --baud|1200 2400 9600
kt7-sim --cut|
EOF_CASES

# A started word narrows the offer; a word with a slash is a path.
while IFS='|' read -r words expected; do
    # shellcheck disable=SC2086
    got=$(complete_line $words)
    [ "$got" = "$expected" ] || { echo "FAIL: '$words' offers '$got', not '$expected'" >&2; failed=1; }
done <<EOF_CASES
nvservice ttyU|ttyUSB0 ttyUSB1
nvservice com|com1 com13
nvservice ./tty|./ttyKT7
nvservice-dos --v|--version
kt7-sim --no|--no-store --noise --noise-burst
kt7-sim --b|--baud --burst
kt7-sim --w|--write-answer --write-time
kt7-sim --link ./tr|./trace.bin
EOF_CASES

# kt7 is asked for its commands, options and ports: the built one, on a
# tree where one USB adapter has a device behind it.
mkdir -p "$work/sys/class/tty/ttyUSB0/device"
while IFS='|' read -r words expected; do
    # A row ending in a blank completes a new, empty word.
    empty_word=()
    [[ $words == *' ' ]] && empty_word=("")
    # shellcheck disable=SC2086
    got=$(complete_line $words "${empty_word[@]}")
    [ "$got" = "$expected" ] || { echo "FAIL: '$words' offers '$got', not '$expected'" >&2; failed=1; }
done <<EOF_CASES
kt7 |--help --version diff get help ports read report serve set show verify write
kt7 re|read report
kt7 read |$work/dev/ttyUSB0 trace.bin ttyKT7
kt7 diff |port:$work/dev/ttyUSB0 trace.bin ttyKT7
kt7 diff x.txt po|port:$work/dev/ttyUSB0
kt7 write --|--all --backup --backup-overwrite --dos-file --help --include-clock --json --log --raw --yes
kt7 report --lang |de en
kt7 report --form d|dos
kt7 write $work/dev/ttyUSB0 ./tr|./trace.bin
kt7 read --log ./tr|./trace.bin
kt7 serve |$work/dev/ttyUSB0 trace.bin ttyKT7
kt7 serve --|--help --listen --log
kt7 serve --listen 127.0.0.1:8077 |$work/dev/ttyUSB0 trace.bin ttyKT7
kt7 serve --listen |
EOF_CASES

[ "$failed" = 0 ] && echo "all checks passed"
exit "$failed"
