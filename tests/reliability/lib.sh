# shellcheck shell=bash
# Shared by the reliability tests: the work folder, private tmux socket and
# cleanup of the nvservice-dos helpers, nvservice with a key pipe
# (tests/lib/keyed.sh), process descriptors and CPU time, and a folder that
# cannot be written. A failed check stops the test. Needs KT7_BIN.
source "$(dirname "${BASH_SOURCE[0]}")/../dos/lib.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../lib/keyed.sh"

# Time bounds stretch for slow builds (scripts/sanitize sets KT7_SLOW=3);
# the waits of tests/dos/lib.sh already do.
slow=${KT7_SLOW:-1}

# nvservice in the work folder with its keys from a pipe; its output in $1.out.
console_start() {
    local name=$1
    shift
    keyed_start "$name" $((600 * slow)) "$@"
}

# Until FILE holds TEXT (a fixed string) at least COUNT times (default 1).
wait_for_text() {
    local file=$1 text=$2 count=${3:-1}
    wait_until "$count x '$text' in $file" text_count_at_least "$file" "$text" "$count"
}

text_count_at_least() {
    [ "$(grep -oF -- "$2" "$1" 2>/dev/null | wc -l)" -ge "$3" ]
}

# The descriptors a process holds, one "number -> target" a line.
descriptors_of() {
    local fd
    for fd in /proc/"$1"/fd/*; do
        printf '%s -> %s\n' "${fd##*/}" "$(readlink "$fd")"
    done | sort -n
}

# User plus system CPU time of a process, in clock ticks.
cpu_ticks_of() {
    awk '{ print $14 + $15 }' "/proc/$1/stat"
}

# The process that the tmux pane runs (the program under the pane's shell).
dos_pid() {
    local shell
    shell=$(tmux -L "$socket" display-message -p '#{pane_pid}')
    local stat
    for stat in /proc/[0-9]*/stat; do
        # Field 4 is the parent; the name in field 2 holds no blank here.
        awk -v parent="$shell" '$4 == parent { print $1 }' "$stat" 2>/dev/null
    done | head -1
}

# Makes $1 a folder that no file can be created in, for whoever runs the
# program: a read-only mount for root (who may write anywhere else), mode
# 555 for others. RO_RUN is the prefix that runs a program where it holds.
# Gives 1 when neither can be had.
read_only_folder() {
    mkdir -p "$1"
    if [ "$(id -u)" -ne 0 ]; then
        chmod 555 "$1"
        RO_RUN=()
        return 0
    fi
    unshare -m sh -c "mount -t tmpfs -o ro tmpfs '$1'" 2>/dev/null || return 1
    # shellcheck disable=SC2034  # for the scripts that source this file
    RO_RUN=(unshare -m sh -c "mount -t tmpfs -o ro tmpfs '$work/$1' && exec \"\$0\" \"\$@\"")
}
