#!/usr/bin/env bash
# The Debian package: built by cpack, installed by dpkg into a scratch root,
# its programs run from there against each other, then removed again.
set -euo pipefail
: "${KT7_SOURCE:?}" "${KT7_BUILD:?}"
source "$(dirname "$0")/need.sh"
need cpack cmake
need dpkg-deb dpkg
need lintian lintian
work=$(mktemp -d)
SIM_PID=
trap '[ -n "$SIM_PID" ] && kill "$SIM_PID" 2>/dev/null; rm -rf "$work"' EXIT
export HOME=$work   # dpkg reads ~/.dpkg.cfg
export PATH=$PATH:/usr/sbin:/sbin
package_name=kt7-service-tools
programs="nvservice nvservice-dos kt7-sim kt7"

fail() {
    echo "$1" >&2
    [ -n "${2:-}" ] && [ -f "$2" ] && cat "$2" >&2
    exit 1
}

# The package the README's commands make is the one checked here: every
# cmake configure line there sets an optimised build type.
while read -r line; do
    grep -qE -- '-DCMAKE_BUILD_TYPE=(Release|RelWithDebInfo)' <<<"$line" ||
        fail "README.md builds without an optimised build type: $line"
done < <(grep -E '^cmake -S' "$KT7_SOURCE/README.md")

cpack --config "$KT7_BUILD/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
    fail "cpack -G DEB failed:" "$work/cpack.log"
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb:" "$work/cpack.log"
deb=${debs[0]}

# Debian's own checks, pedantic ones included: not one error or warning.
lintian --pedantic --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian finds errors or warnings in the package:" "$work/lintian.log"
grep -E '^[EW]: ' "$work/lintian.log" && fail "lintian finds errors or warnings in the package (above)"

[ "$(dpkg-deb -f "$deb" Package)" = "$package_name" ] || fail "wrong package name: $(dpkg-deb -f "$deb" Package)"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libncurses libc6 libcpp-httplib; do
    [[ $depends == *"$library"* ]] || fail "Depends does not name $library: $depends"
done

# A root of its own, so the machine's packages stay as they are.
root=$work/root
admin=$root/var/lib/dpkg
mkdir -p "$admin/updates" "$admin/info"
touch "$admin/status"
dpkg_root() { dpkg --root="$root" --force-not-root --log=/dev/null "$@"; }
# The libraries it depends on are the machine's, not the scratch root's.
dpkg_root --force-depends -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i failed:" "$work/dpkg.log"

bin=$root/usr/bin
for program in $programs; do
    [ -x "$bin/$program" ] || fail "the package did not install /usr/bin/$program"
    gzip -t "$root/usr/share/man/man1/$program.1.gz" || fail "the package did not install $program.1.gz"
    completion=$root/usr/share/bash-completion/completions/$program
    bash -c 'source "$1" && complete -p "$2"' - "$completion" "$program" >/dev/null 2>&1 ||
        fail "the package's completion $completion does not complete $program"
    if ldd "$bin/$program" | grep -q "not found"; then
        fail "$program needs a library that is missing: $(ldd "$bin/$program" | grep 'not found')"
    fi
    # Hardened as Debian builds its programs, and without the compiler's notes
    # (each tool's output taken whole: grep -q would cut a pipe short).
    header=$(readelf -h "$bin/$program")
    segments=$(readelf -lW "$bin/$program")
    dynamic=$(readelf -dW "$bin/$program")
    imports=$(nm -D "$bin/$program")
    sections=$(readelf -SW "$bin/$program")
    grep -q 'Type: *DYN' <<<"$header" || fail "$program is not position-independent"
    grep -q GNU_RELRO <<<"$segments" || fail "$program has no read-only relocations"
    grep -qE 'BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic" || fail "$program binds lazily"
    grep -q __stack_chk_fail <<<"$imports" || fail "$program has no stack protector"
    # The checked functions come only with optimisation: a Debug build (the
    # sanitizer run) packs the same files without them.
    if [ "${KT7_BUILD_TYPE:-}" != Debug ]; then
        grep -q '_chk@' <<<"$imports" || fail "$program calls no checked functions (_FORTIFY_SOURCE)"
    fi
    ! grep -q '\.comment' <<<"$sections" || fail "$program keeps its .comment section"
done

doc=$root/usr/share/doc/$package_name
grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
    fail "no machine-readable copyright file" "$doc/copyright"
changelog=$(zcat "$doc/changelog.gz")
[[ ${changelog%%$'\n'*} == "$package_name ($(dpkg-deb -f "$deb" Version)) "* ]] ||
    fail "the changelog's first entry is not the package's version: ${changelog%%$'\n'*}"
[ "$("$bin/nvservice" --version)" = "nvservice $(dpkg-deb -f "$deb" Version)" ] ||
    fail "nvservice --version is not the package's version: $("$bin/nvservice" --version)"

# A simulated controller with known values, read by the installed nvservice.
cd "$work"
for address in $(seq 0 63); do
    printf '%5d  %3d  slot %d\r\n' $((1000 + 7 * address)) "$address" "$address"
done >controller.txt
"$bin/kt7-sim" --link ./ttyKT7 --nvram controller.txt >sim.log 2>&1 &
SIM_PID=$!
for _ in $(seq 400); do
    [ -e ./ttyKT7 ] && break
    kill -0 "$SIM_PID" 2>/dev/null || fail "installed kt7-sim ended at once:" sim.log
    sleep 0.05
done
[ -e ./ttyKT7 ] || fail "installed kt7-sim made no link within 20 s:" sim.log

printf 'R\nS\nread.txt\nX\n' | timeout 300 "$bin/nvservice" ./ttyKT7 >session.txt 2>&1 ||
    fail "installed nvservice failed:" session.txt
kill "$SIM_PID"
wait "$SIM_PID" 2>/dev/null || true
SIM_PID=
grep -q "readCompleteRam()" session.txt || fail "no read in the session:" session.txt
! grep -q "failed" session.txt || fail "the read failed:" session.txt
cut -c1-5 controller.txt >expected.txt
cut -c1-5 read.txt >got.txt 2>/dev/null || true
cmp -s expected.txt got.txt || fail "the values read differ from the controller's: $(diff expected.txt got.txt | head -5)"
[ -s kt7.log ] || fail "nvservice wrote no kt7.log in its working directory"

dpkg_root -r "$package_name" >"$work/remove.log" 2>&1 || fail "dpkg -r failed:" "$work/remove.log"
for program in $programs; do
    [ ! -e "$bin/$program" ] || fail "dpkg -r left /usr/bin/$program behind"
done
status=$(dpkg-query --admindir="$admin" -W -f='${Status}' "$package_name" 2>/dev/null || true)
[[ -z $status || $status == *not-installed* || $status == *config-files* ]] || fail "still installed after removal: $status"
echo "package $(basename "$deb"): installed, read 64 slots from the simulator, removed"
