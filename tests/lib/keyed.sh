# shellcheck shell=bash
# nvservice in the background with its keys typed later through a pipe. Needs KT7_BIN.
#   keyed_start NAME SECONDS [ARGS...]   starts it (ended after SECONDS at the latest);
#                                        NAME.out gets its output and errors, KEYED_PID
#                                        is the background job
#   keyed_type TEXT                      types TEXT (printf escapes: 'R\n')
#   keyed_end                            closes the pipe, waits; KEYED_STATUS is the exit status
keyed_start() {
    local name=$1 seconds=$2
    shift 2
    rm -f "$name.keys"
    mkfifo "$name.keys"
    timeout "$seconds" "$KT7_BIN/nvservice" "$@" <"$name.keys" >"$name.out" 2>&1 &
    KEYED_PID=$!
    exec {KEYED_FD}>"$name.keys"
}

keyed_type() {
    # shellcheck disable=SC2059
    printf "$1" >&"$KEYED_FD"
}

keyed_end() {
    exec {KEYED_FD}>&-
    KEYED_STATUS=0
    # shellcheck disable=SC2034  # read by the test after keyed_finish
    wait "$KEYED_PID" || KEYED_STATUS=$?
}
