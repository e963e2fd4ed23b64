#!/usr/bin/env bash
# The DOS zip of the build: NVSDOS.COM as built, its notes and the licence,
# flat, with CR LF line ends throughout and names that DOS takes (8.3).
set -euo pipefail
: "${KT7_BUILD:?}" "${KT7_SOURCE:?}" "${KT7_VERSION:?}"
zip=$KT7_BUILD/dos-com/nvservice-dos-$KT7_VERSION-dos.zip
if [ ! -f "$zip" ]; then
    # Without clang nothing DOS is built (see cmake/dos-com-build.cmake).
    [ "$(id -u)" -ne 0 ] && { echo "SKIP: no $zip"; exit 77; }
    echo "FAIL: no $zip (as root the test command installs clang)" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "FAIL: $1" >&2
    exit 1
}

(cd "$work" && cmake -E tar xf "$zip")
[ "$(cd "$work" && find . -type f | sort | tr '\n' ' ')" = "./LICENSE.TXT ./NVSDOS.COM ./README.TXT " ] ||
    fail "the zip holds: $(cd "$work" && find . | tr '\n' ' ')"
cmp -s "$work/NVSDOS.COM" "$KT7_BUILD/dos-com/NVSDOS.COM" || fail "NVSDOS.COM is not the one built"
for notes in README.TXT LICENSE.TXT; do
    grep -q $'[^\r]$' "$work/$notes" && fail "$notes has lines without CR LF"
    [ "$(tail -c 2 "$work/$notes" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$notes does not end with CR LF"
done
tr -d '\r' <"$work/LICENSE.TXT" | cmp -s - "$KT7_SOURCE/LICENSE" || fail "LICENSE.TXT is not the LICENSE"
# What a technician must know: MODE on the PATH, and what each exit code means.
for text in "MODE on the PATH" "0     ended with X" "1     COM1 could not be opened" "255   ended with Ctrl-Break"; do
    grep -qF "$text" "$work/README.TXT" || fail "README.TXT does not say: $text"
done
echo "$(basename "$zip"): NVSDOS.COM ($(stat -c %s "$work/NVSDOS.COM") bytes), README.TXT, LICENSE.TXT"
