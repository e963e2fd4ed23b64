# shellcheck shell=bash
# Sourced by the scripts that prepare a library's source for the Windows
# build (scripts/cpp-httplib-source, scripts/sqlite-source): the Debian
# source package of the version a binary package here has, fetched once
# through apt-get (checked against the archive's signed index), unpacked
# with Debian's patches, the parts kept in a cache folder:
#   ${KT7_CACHE_DIR:-${XDG_CACHE_HOME:-~/.cache}/kt7-service-tools}/SOURCE-VERSION
# The script sets `tool` (its name for messages) before sourcing this.

fail() {
    # shellcheck disable=SC2154  # set by the script that sources this file
    echo "$tool: $1" >&2
    exit 1
}

# debian_source_cache BINARY: prints the cache folder for BINARY's source.
debian_source_cache() {
    command -v dpkg-query >/dev/null || fail "no dpkg-query: on Debian, install $1"
    local version source_package cache
    version=$(dpkg-query -W -f='${source:Version}' "$1" 2>/dev/null) || fail "$1 is not installed"
    source_package=$(dpkg-query -W -f='${source:Package}' "$1")
    cache=${KT7_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/kt7-service-tools}
    echo "$cache/$source_package-$version"
}

# fetch_debian_source BINARY WORK: unpacks BINARY's source package, at the
# installed version, into WORK/source/unpacked (WORK a fresh folder).
fetch_debian_source() {
    local binary=$1 work=$2 version source_package list
    version=$(dpkg-query -W -f='${source:Version}' "$binary")
    source_package=$(dpkg-query -W -f='${source:Package}' "$binary")
    command -v dpkg-source >/dev/null || fail "no dpkg-source: install dpkg-dev"
    # An apt of its own, with the source lists made from the machine's own
    # package lists (the same archives, deb-src in place of deb), so that the
    # machine's own package lists are left as they are.
    mkdir -p "$work/parts"
    for list in /etc/apt/sources.list.d/*.sources; do
        [ -f "$list" ] && sed 's/^Types:.*$/Types: deb-src/' "$list" >"$work/parts/$(basename "$list")"
    done
    : >"$work/sources.list"
    for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$list" ] && sed -n 's/^deb \(.*\)$/deb-src \1/p' "$list" >>"$work/sources.list"
    done
    mkdir -p "$work/lists/partial" "$work/cache" "$work/source"
    local apt_options=(-q -o "Dir::Etc::SourceList=$work/sources.list" -o "Dir::Etc::SourceParts=$work/parts"
                       -o "Dir::State::Lists=$work/lists" -o "Dir::Cache=$work/cache" -o APT::Sandbox::User=root)
    apt-get "${apt_options[@]}" update >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get update failed"; }
    (cd "$work/source" && apt-get "${apt_options[@]}" --download-only source "$source_package=$version") \
        >>"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get source $source_package=$version failed"; }
    # apt-get has checked the files against the signed index; dpkg-source applies
    # Debian's patches (its security fixes among them).
    (cd "$work/source" && dpkg-source --no-check -x ./*.dsc unpacked) >>"$work/apt.log" 2>&1 ||
        { cat "$work/apt.log" >&2; fail "unpacking $source_package $version failed"; }
}

# keep_debian_source KEPT FOLDER: puts the finished folder KEPT at FOLDER;
# another build that made it meanwhile has put the same files there.
keep_debian_source() {
    mv -T "$1" "$2" 2>/dev/null || [ -d "$2" ] || fail "cannot fill $2"
}
