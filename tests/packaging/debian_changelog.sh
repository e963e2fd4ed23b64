#!/usr/bin/env bash
# The Debian changelog made from CHANGELOG.md's form: byte for byte for a
# file with a leading Unreleased section, and refused, in words, for
# headings it cannot place.
set -euo pipefail
: "${KT7_SOURCE:?}"
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

convert() {
    cmake -DIN="$1" -DOUT="$work/changelog" -DPACKAGE=kt7-service-tools -DMAINTAINER="Maintainer <m@example.org>" \
        -P "$KT7_SOURCE/cmake/debian_changelog.cmake" >"$work/words" 2>&1
}

if ! convert "$here/changelog/leading-unreleased.md"; then
    echo "FAIL: leading-unreleased.md refused:" >&2
    cat "$work/words" >&2
    failed=1
elif ! cmp -s "$work/changelog" "$here/changelog/leading-unreleased.changelog"; then
    echo "FAIL: leading-unreleased.md gives another changelog:" >&2
    diff "$here/changelog/leading-unreleased.changelog" "$work/changelog" >&2 || true
    failed=1
fi

# input, words the refusal must hold
refused=(
    "## 1.2.0 - 2026-12-25 15:00\n\n- One.\n\n## Unreleased\n\n- Late.\n|stands only once, before every version"
    "## Unreleased\n\n- Soon.\n\n## Unreleased\n|stands only once, before every version"
    "## 1.3.0\n\n- No time.\n\n## 1.2.0 - 2026-12-25 15:00\n\n- One.\n|'## 1.3.0' is no heading"
    "## Unreleased\n\n- Soon.\n|holds no heading '## VERSION - YYYY-MM-DD HH:MM'"
)
for case in "${refused[@]}"; do
    printf '%b' "${case%%|*}" >"$work/in.md"
    if convert "$work/in.md"; then
        echo "FAIL: taken: ${case%%|*}" >&2
        failed=1
    # CMake breaks its message into lines.
    elif ! tr -s ' \n' '  ' <"$work/words" | grep -qF -- "${case#*|}"; then
        echo "FAIL: refused without '${case#*|}': $(cat "$work/words")" >&2
        failed=1
    fi
done
exit "$failed"
