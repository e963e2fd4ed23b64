# shellcheck shell=bash
# poll_until SECONDS COMMAND...: runs COMMAND every 50 ms until it succeeds;
# false when SECONDS passed first. The one way the shell tests wait for a state.
poll_until() {
    local end=$((SECONDS + $1))
    shift
    until "$@"; do
        [ $SECONDS -lt $end ] || return 1
        sleep 0.05
    done
}
