# shellcheck shell=bash
# How a shell test reports a check, under names that say what happens next.
# Counting (the test goes on; finish_checks ends it, failing if any failed):
#   pass MESSAGE, count_failure MESSAGE, check LABEL COMMAND...,
#   expect_same_bytes LABEL EXPECTED ACTUAL (with a visible diff)
# Stopping (the test ends at once, after show_context where the test defines it):
#   stop_test MESSAGE, require_same_bytes LABEL EXPECTED ACTUAL

failures=0

pass() {
    echo "ok: $*"
}

count_failure() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# check LABEL COMMAND...: passes when the command succeeds.
check() {
    local label=$1
    shift
    if "$@"; then pass "$label"; else count_failure "$label"; fi
}

expect_same_bytes() {
    if cmp -s "$2" "$3"; then
        pass "$1"
    else
        count_failure "$1: $3 differs from $2"
        diff <(cat -A "$2") <(cat -A "$3") | head -20 >&2
    fi
}

finish_checks() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
    echo "all checks passed"
    exit 0
}

stop_test() {
    echo "FAIL: $*" >&2
    if declare -F show_context >/dev/null; then
        show_context >&2
    fi
    exit 1
}

require_same_bytes() {
    cmp "$2" "$3" || stop_test "$1: $3 differs from $2"
}

# The names these checks had before, when each meant counting in one area and
# stopping in another: a test that still calls one fails here, loudly, instead
# of passing with its check unmade.
fail() {
    stop_test "fail is no check any more: count_failure or stop_test ($*)"
}

same_bytes() {
    stop_test "same_bytes is no check any more: expect_same_bytes or require_same_bytes ($*)"
}
