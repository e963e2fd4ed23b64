#!/usr/bin/env bash
# The Windows zip: a MinGW build of nvservice, packed by cpack with its notes;
# the program must run without any MinGW runtime library beside it.
set -euo pipefail
: "${KT7_SOURCE:?}"
source "$(dirname "$0")/need.sh"
objdump=x86_64-w64-mingw32-objdump
need x86_64-w64-mingw32-g++ g++-mingw-w64-x86-64
need "$objdump" binutils-mingw-w64-x86-64
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() {
    echo "$1" >&2
    [ -n "${2:-}" ] && [ -f "$2" ] && tail -40 "$2" >&2
    exit 1
}

generator=()
[ -n "${KT7_GENERATOR:-}" ] && generator=(-G "$KT7_GENERATOR")
cmake -S "$KT7_SOURCE" -B "$work/build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
    --toolchain "$KT7_SOURCE/cmake/mingw-w64.cmake" >"$work/configure.log" 2>&1 ||
    fail "configuring the MinGW build failed:" "$work/configure.log"
cmake --build "$work/build" >"$work/build.log" 2>&1 || fail "the MinGW build failed:" "$work/build.log"
cpack --config "$work/build/CPackConfig.cmake" -G ZIP -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail "cpack -G ZIP failed:" "$work/cpack.log"
zips=("$work"/out/*.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "cpack made no single .zip:" "$work/cpack.log"

mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "${zips[0]}")
top=$(find "$work/unpacked" -mindepth 1 -maxdepth 1 -type d)
[ -n "$top" ] || fail "the zip has no folder of its own"
for exe in nvservice.exe kt7.exe; do
    [ -f "$top/$exe" ] || fail "$exe is missing: $(cd "$work/unpacked" && find . -type f)"
done
notes=$top/README-WINDOWS.txt
[ -f "$notes" ] || fail "README-WINDOWS.txt is missing"
# Notepad on older Windows shows one long line unless every line ends in CR LF.
if grep -q $'[^\r]$' "$notes" || grep -q '^$' "$notes"; then
    fail "README-WINDOWS.txt has lines without CR LF"
fi

licence=$top/LICENSE.txt
[ -f "$licence" ] || fail "LICENSE.txt is missing"
tr -d '\r' <"$licence" | cmp -s - "$KT7_SOURCE/LICENSE" || fail "LICENSE.txt is not the LICENSE"
grep -q $'[^\r]$' "$licence" && fail "LICENSE.txt has lines without CR LF"

# Only DLLs that every Windows has: no libstdc++, libgcc or winpthread beside them.
for exe in nvservice.exe kt7.exe; do
    "$objdump" -p "$top/$exe" | sed -n 's/^\s*DLL Name: //p' >"$work/dlls.txt"
    [ -s "$work/dlls.txt" ] || fail "objdump found no imports in $exe"
    if grep -viE '^(kernel32|msvcrt|user32|advapi32|ws2_32|api-ms-win-[a-z0-9-]+|ucrtbase)\.dll$' "$work/dlls.txt"; then
        fail "$exe needs DLLs that a Windows PC does not have (above)"
    fi
    echo "$exe imports $(tr '\n' ' ' <"$work/dlls.txt")"
done
echo "$(basename "${zips[0]}"): nvservice.exe, kt7.exe, README-WINDOWS.txt and LICENSE.txt"
