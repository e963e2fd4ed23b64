# shellcheck shell=bash
# need TOOL PACKAGE: a tool the test cannot do without. Missing on a developer's
# machine, the test is skipped; as root, where scripts/test installs every
# package the tests use, a missing tool is a fault of the set-up.
need() {
    command -v "$1" >/dev/null && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "$1 is missing: install the Debian package $2" >&2
        exit 1
    fi
    echo "SKIP: $1 is not installed (Debian package $2)"
    exit 77
}
