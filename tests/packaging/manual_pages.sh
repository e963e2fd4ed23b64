#!/usr/bin/env bash
# The manual pages format without a single warning and list what the programs offer.
set -euo pipefail
: "${KT7_SOURCE:?}" "${KT7_BIN:?}"
source "$(dirname "$0")/need.sh"
need groff groff-base
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

complain() {
    echo "$1" >&2
    [ -n "${2:-}" ] && printf '%s\n' "$2" >&2
    failed=1
}

for program in nvservice nvservice-dos kt7-sim kt7; do
    page=$KT7_SOURCE/man/$program.1
    [ -f "$page" ] || { complain "missing manual page $page"; continue; }
    out=$(groff -ww -man -z "$page" 2>&1)
    [ -z "$out" ] || complain "$program.1: groff warnings:" "$out"
    if command -v mandoc >/dev/null; then
        out=$(mandoc -T lint -W all "$page" 2>&1 || true)
        [ -z "$out" ] || complain "$program.1: mandoc lint:" "$out"
    fi
    # As a reader gets it: man-db with every groff warning turned on.
    if command -v man >/dev/null; then
        out=$(MANWIDTH=80 man --warnings=w -l "$page" 2>&1 >/dev/null)
        [ -z "$out" ] || complain "$program.1: man -l warnings:" "$out"
    fi
done

# Every command of the help banner ("R   = Read NVRAM") is described in the page.
cd "$work"
printf 'X\n' | "$KT7_BIN/nvservice" ./no-port >help.txt 2>&1 || true
sed -n 's/^[^ ]\{1,3\} *= \(.*\)$/\1/p' help.txt | tr -d '\r' >commands.txt
[ "$(wc -l <commands.txt)" -ge 10 ] || complain "nvservice printed no help banner:" "$(cat help.txt)"
while IFS= read -r text; do
    grep -qF "$text" "$KT7_SOURCE/man/nvservice.1" || complain "nvservice.1 does not describe \"$text\""
done <commands.txt

# Every switch that kt7-sim names in its usage is described in its page.
"$KT7_BIN/kt7-sim" --help >usage.txt 2>&1 || true
grep -o -- '--[a-z][a-z-]*' usage.txt | sort -u >switches.txt
[ "$(wc -l <switches.txt)" -ge 5 ] || complain "kt7-sim --help named no switches:" "$(cat usage.txt)"
while IFS= read -r switch; do
    grep -qF -- "${switch//-/\\-}" "$KT7_SOURCE/man/kt7-sim.1" || complain "kt7-sim.1 does not describe $switch"
done <switches.txt

# Every command and option that kt7 names in its help is described in its page.
"$KT7_BIN/kt7" --help >kt7-usage.txt 2>&1 || true
# shellcheck disable=SC2013  # one command name a word
for command in $(sed -n 's/^  \([a-z][a-z]*\) .*/\1/p' kt7-usage.txt); do
    "$KT7_BIN/kt7" "$command" --help >>kt7-usage.txt 2>&1 || true
    grep -qE "^\.BI? \"?$command" "$KT7_SOURCE/man/kt7.1" || complain "kt7.1 does not describe the command $command"
done
grep -o -- '--[a-z][a-z-]*' kt7-usage.txt | sort -u >kt7-switches.txt
[ "$(wc -l <kt7-switches.txt)" -ge 10 ] || complain "kt7 --help named no options:" "$(cat kt7-usage.txt)"
while IFS= read -r switch; do
    grep -qF -- "${switch//-/\\-}" "$KT7_SOURCE/man/kt7.1" || complain "kt7.1 does not describe $switch"
done <kt7-switches.txt

exit "$failed"
