# shellcheck shell=bash
# Shared by the end-to-end tests of nvservice, kt7, the network ports and
# the Windows build: one work folder per test, nvservice run with scripted
# input, byte-exact comparisons. Needs KT7_BIN.
: "${KT7_BIN:?KT7_BIN must name the folder of the built programs}"
test_lib=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
console_tests=$(cd "$test_lib/../console" && pwd)
# shellcheck disable=SC2034  # for the scripts that source this file
expected=$console_tests/expected
source "$test_lib/sim.sh"
source "$test_lib/checks.sh"
source "$test_lib/poll.sh"
source "$test_lib/keyed.sh"
# The Python helpers of the tests (bench_harness.py) import from here.
export PYTHONPATH="$test_lib${PYTHONPATH:+:$PYTHONPATH}"
work=$(mktemp -d)
cleanup() {
    stop_sim
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work" || exit 1

# run_nvservice NAME INPUT_FILE [ARGS...]: runs nvservice in the work folder;
# NAME.out holds what it printed, NAME.rc its exit status, NAME.seconds its run time.
run_nvservice() {
    local name=$1 input=$2
    shift 2
    local status=0 started=$SECONDS
    timeout 600 "$KT7_BIN/nvservice" "$@" <"$input" >"$name.out" 2>"$name.err" || status=$?
    echo "$status" >"$name.rc"
    echo $((SECONDS - started)) >"$name.seconds"
}

# file_holds FILE TEXT: FILE exists and TEXT (printf escapes allowed, line ends included) stands in it.
file_holds() {
    local text content
    [ -e "$1" ] || return 1
    # shellcheck disable=SC2059  # the keys are written with printf's escapes
    text=$(printf "$2" && printf x)
    content=$(cat "$1" 2>/dev/null && printf x)
    [[ ${content%x} == *"${text%x}"* ]]
}

# contains LABEL FILE TEXT
contains() {
    if file_holds "$2" "$3"; then pass "$1"; else count_failure "$1: \"$3\" not in $2"; fi
}

# count_of FILE TEXT: how many lines of FILE hold TEXT.
count_of() {
    grep -cF -- "$2" "$1"
}

# The expected texts name the port @PORT@; a run's handle value is blanked out.
fill_port() {
    sed -e "s|@PORT@|$2|g" "$1"
}

blank_handle() {
    sed -E 's/ geoeffnet\. Hdl=-?[0-9]+(\r?)$/ geoeffnet. Hdl=@HDL@\1/' "$1"
}

to_crlf() {
    sed -z 's/\n/\r\n/g'
}

# same_transcript LABEL EXPECTED_TEMPLATE ACTUAL PORT [crlf]
same_transcript() {
    if [ "${5:-}" = crlf ]; then
        fill_port "$2" "$4" | to_crlf >"$3.expected"
    else
        fill_port "$2" "$4" >"$3.expected"
    fi
    blank_handle "$3" >"$3.blanked"
    expect_same_bytes "$1" "$3.expected" "$3.blanked"
}

# same_log LABEL EXPECTED_TEMPLATE ACTUAL PORT
same_log() {
    fill_port "$2" "$4" >"$3.expected"
    expect_same_bytes "$1" "$3.expected" "$3"
}
