# shellcheck shell=bash
# Shell helpers for end-to-end tests: a kt7-sim on a pseudo-terminal link.
# Needs KT7_BIN (the folder of the built programs). Source it, then:
#   start_sim LINK [kt7-sim options...]   starts the simulator, waits until LINK exists
#   stop_sim                              stops it (SIGTERM) and waits for it
# KT7_SIM_EXTRA, when set, adds its options to every simulator started: the
# same case then runs over a USB serial adapter (--latency 16:0.5) and the like.
# SIM_PID holds the simulator's process id while it runs.

: "${KT7_BIN:?KT7_BIN must name the folder of the built programs}"

start_sim() {
    local link=$1
    shift
    rm -f "$link"
    # shellcheck disable=SC2086  # KT7_SIM_EXTRA holds several options
    "$KT7_BIN/kt7-sim" --link "$link" "$@" ${KT7_SIM_EXTRA:-} >"$link.sim-out" 2>&1 &
    SIM_PID=$!
    local waited=0
    while [ ! -e "$link" ]; do
        if ! kill -0 "$SIM_PID" 2>/dev/null; then
            echo "kt7-sim ended before its link appeared:" >&2
            cat "$link.sim-out" >&2
            return 1
        fi
        sleep 0.05
        waited=$((waited + 1))
        if [ "$waited" -gt 400 ]; then
            echo "kt7-sim: no link after 20 s" >&2
            return 1
        fi
    done
}

stop_sim() {
    if [ -n "${SIM_PID:-}" ]; then
        kill -TERM "$SIM_PID" 2>/dev/null
        wait "$SIM_PID" 2>/dev/null
        SIM_PID=
    fi
}
