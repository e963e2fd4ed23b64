# shellcheck shell=bash
# Sourced by every script in scripts/: the one way they configure a build
# folder and build what they run, so that none runs or times a stale binary.
# A folder named relative is taken from where the script was started.

kt7_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
kt7_script=$(basename "$0")

kt7_absolute() {
    case $1 in
        /*) echo "$1" ;;
        *) echo "$PWD/$1" ;;
    esac
}

# kt7_configure FOLDER [SETTING...]: configures FOLDER with the cmake
# settings given (Ninja where there is one, for a new folder).
kt7_configure() {
    local build
    build=$(kt7_absolute "$1")
    shift
    local generator=()
    if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null; then
        generator=(-G Ninja)
    fi
    local log
    if ! log=$(cmake -S "$kt7_top" -B "$build" "${generator[@]}" "$@" 2>&1); then
        echo "$log" >&2
        echo "$kt7_script: configuring $build failed" >&2
        return 1
    fi
}

# kt7_build FOLDER [TARGET...] [-- SETTING...]: builds the targets (all when
# none are named) in FOLDER and exports KT7_BIN, its program folder. A folder
# without a build yet is configured first, with the settings and without the
# test suite (the programs need no GoogleTest); an existing one keeps its own.
kt7_build() {
    local build
    build=$(kt7_absolute "$1")
    shift
    local names=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        names+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    if [ ! -f "$build/CMakeCache.txt" ]; then
        kt7_configure "$build" -DKT7_BUILD_TESTS=OFF "$@" || return 1
    fi
    local which=()
    [ ${#names[@]} -gt 0 ] && which=(--target "${names[@]}")
    local log
    if ! log=$(cmake --build "$build" "${which[@]}" 2>&1); then
        echo "$log" >&2
        echo "$kt7_script: building ${names[*]:-everything} in $build failed" >&2
        return 1
    fi
    export KT7_BIN=$build/bin
}

# How many tests ctest runs at a time: most end-to-end tests wait on the
# simulator's timeouts rather than use the CPU, so three a core, at least six
# (a 2-core machine), at most 16.
kt7_test_jobs() {
    local jobs
    jobs=$(( $(nproc) * 3 ))
    [ "$jobs" -lt 6 ] && jobs=6
    [ "$jobs" -gt 16 ] && jobs=16
    echo "$jobs"
}
