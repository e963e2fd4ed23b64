# shellcheck shell=bash
# Sourced by the scripts that must run on a fresh Debian machine: the Debian
# packages the programs are built from, and the one way to install the missing
# ones (as root, through apt-get; otherwise the command to run is named).

# shellcheck disable=SC2034  # for the scripts that source this file
kt7_build_packages=(cmake ninja-build g++ libncurses-dev pkg-config libcpp-httplib-dev nlohmann-json3-dev libcli11-dev
                    libsqlite3-dev)
# What the benchmarks need beyond the build: scripts/bench-adapter's plain reader.
kt7_bench_packages=(python3-serial)

kt7_missing_packages() {
    local p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || echo "$p"
    done
}

# kt7_install_missing PACKAGE...: installs those not yet installed, when run as
# root on a machine with apt-get; elsewhere it only says which are missing.
kt7_install_missing() {
    command -v dpkg-query >/dev/null || return 0
    local missing
    mapfile -t missing < <(kt7_missing_packages "$@")
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -ne 0 ] || ! command -v apt-get >/dev/null; then
        echo "Missing Debian packages: sudo apt-get install ${missing[*]}" >&2
        return 0
    fi
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
