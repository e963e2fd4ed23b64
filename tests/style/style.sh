#!/usr/bin/env bash
# style.sh CHECK: one habit of the tree, checked over every file it covers.
#   format         the C++ sources as .clang-format has them (clang-format --dry-run -Werror)
#   shell_scripts  every shell script clean under shellcheck
#   labels         every test of the build carries a label of its bed
#   includes       every include goes downward, as the README's map draws it
# Exit 77 (skipped) when the tool is missing; the test command installs it.
set -uo pipefail
cd "$KT7_SOURCE" || exit 1

need() {
    command -v "$1" >/dev/null || { echo "SKIP: no $1"; exit 77; }
}

# The files git tracks, so that build folders and stray files stay out.
tracked() {
    git ls-files -- "$@"
}

shell_scripts() {
    {
        tracked '*.sh' '*.bash' .ci/run
        local f
        while read -r f; do
            head -n 1 "$f" | grep -q '^#!.*\bbash\b' && echo "$f"
        done < <(tracked scripts)
    } | sort -u
}

check_format() {
    need clang-format
    need git
    local files
    mapfile -t files < <(tracked '*.cpp' '*.h')
    [ ${#files[@]} -gt 0 ] || { echo "FAIL: no C++ files found"; exit 1; }
    clang-format --dry-run -Werror "${files[@]}" || { echo "FAIL: not in the format of .clang-format"; exit 1; }
    echo "PASS: ${#files[@]} C++ files in format"
}

check_shell_scripts() {
    need shellcheck
    need git
    local files
    mapfile -t files < <(shell_scripts)
    [ ${#files[@]} -gt 0 ] || { echo "FAIL: no shell scripts found"; exit 1; }
    shellcheck -x "${files[@]}" || { echo "FAIL: shellcheck findings"; exit 1; }
    echo "PASS: ${#files[@]} shell scripts clean"
}

check_labels() {
    local unlabelled
    unlabelled=$(ctest --test-dir "$KT7_BUILD" -N -LE '^(unit|e2e|wine|dosbox|browser|guest)$' | grep -E '^ *Test +#')
    if [ -n "$unlabelled" ]; then
        echo "FAIL: tests without the label of their bed (unit, e2e, wine, dosbox, browser, guest):"
        echo "$unlabelled"
        exit 1
    fi
    echo "PASS: every test labelled"
}

# What each top folder may include besides itself.
declare -A may_include=(
    [core]="platform" [link]="core platform" [console]="link core platform" [dos]="core platform"
    [kt7]="link core platform" [sim]="core platform" [platform]=""
)
# The headers of platform/ that the folders above it may include: each
# service's interface. The rest of a service folder is its own.
platform_interfaces=(serial/serial_port.h serial/serial_ports.h serial/port_identity.h process/user_places.h serial/serial_network.h files/file_places.h process/process.h
    process/terminal.h process/local_time.h process/random_bytes.h net/net.h pty/pty.h pc/pc.h)
base_folders=(posix dosrt)

# listed WORD LIST...: WORD is one of LIST.
listed() {
    local word=$1 entry
    shift
    for entry in "$@"; do
        [ "$entry" = "$word" ] && return 0
    done
    return 1
}

# include_problem FILE INCLUDED: why FILE may not include INCLUDED (nothing: it may).
include_problem() {
    local file=$1 included=$2
    local from=${file%%/*} to=${included%%/*}
    case $included in
        tests/*) [ "$from" = tests ] || echo "only tests include tests/" ;;
        platform/serial/serial_scripted.h)
            [ "$from" = tests ] || [ "$file" = platform/serial/serial_scripted.cpp ] ||
                echo "the scripted serial backend is for tests only" ;;
    esac
    [ "$from" = tests ] && return
    if [ "$from" != platform ]; then
        [ "$from" = "$to" ] && return
        # shellcheck disable=SC2086  # the list, a word a folder
        if ! listed "$to" ${may_include[$from]-}; then
            echo "$from/ may include only ${may_include[$from]:-nothing} besides itself"
        elif [ "$to" = platform ] && ! listed "${included#platform/}" "${platform_interfaces[@]}"; then
            echo "above platform/ only a service's interface header"
        fi
        return
    fi
    [ "$to" = platform ] || { echo "platform/ includes nothing above it"; return; }
    local own=${file#platform/} other=${included#platform/}
    own=${own%%/*}
    other=${other%%/*}
    [ "$own" = "$other" ] && return
    if listed "$own" "${base_folders[@]}"; then
        echo "a base folder includes no service folder"
    elif ! listed "$other" "${base_folders[@]}"; then
        echo "a service folder includes only itself, posix/ and dosrt/"
    fi
}

check_includes() {
    need git
    local file included problem problems=0
    while IFS=: read -r file included; do
        problem=$(include_problem "$file" "$included")
        if [ -n "$problem" ]; then
            echo "$file includes $included: $problem"
            problems=$((problems + 1))
        fi
    done < <(git grep -o -E '^#include "[^"]+/[^"]+"' -- '*.cpp' '*.h' '*.S' | sed 's/:#include "\(.*\)"$/:\1/')
    [ "$problems" -eq 0 ] || { echo "FAIL: $problems includes against the folders' order"; exit 1; }
    echo "PASS: every include goes downward"
}

case ${1:-} in
    format) check_format ;;
    shell_scripts) check_shell_scripts ;;
    labels) check_labels ;;
    includes) check_includes ;;
    *) echo "usage: style.sh format|shell_scripts|labels|includes" >&2; exit 2 ;;
esac
