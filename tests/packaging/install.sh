#!/usr/bin/env bash
# cmake --install puts the programs and their manual pages where a system looks for them.
set -euo pipefail
: "${KT7_SOURCE:?}" "${KT7_BUILD:?}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failed=0

cmake --install "$KT7_BUILD" --prefix "$prefix" >"$work/install.log" 2>&1 || {
    cat "$work/install.log" >&2
    exit 1
}

for program in nvservice nvservice-dos kt7-sim; do
    [ -x "$prefix/bin/$program" ] || { echo "not installed: bin/$program" >&2; failed=1; }
    page=$prefix/share/man/man1/$program.1.gz
    if ! zcat "$page" 2>/dev/null | cmp -s - "$KT7_SOURCE/man/$program.1"; then
        echo "not installed as written: share/man/man1/$program.1.gz" >&2
        failed=1
    elif command -v man >/dev/null; then
        found=$(MANPATH="$prefix/share/man" man -w "$program" 2>&1 || true)
        [ "$found" = "$page" ] || { echo "man -w $program gave: $found" >&2; failed=1; }
    fi
done

# The installed program runs away from the build tree.
cd "$work"
printf 'X\n' | "$prefix/bin/nvservice" ./no-port >session.txt 2>&1 || true
grep -q "KT7 Service Programm" session.txt || {
    echo "installed nvservice did not show its menu:" >&2
    cat session.txt >&2
    failed=1
}
exit "$failed"
