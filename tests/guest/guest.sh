# shellcheck shell=bash
# A QEMU guest on Debian's own kernel, for the tests that must cross the real
# serial drivers: its second 16550 (ttyS1) and an FTDI adapter on USB
# (ttyUSB0, driver ftdi_sio), each wired through a pseudo-terminal to a
# kt7-sim on the host, so that what the guest's driver sets on the line
# reaches the simulator. The guest has no network; it runs one case script
# (inside.sh CASE) and sends its folder back over its console.
#   guest_prepare                 kernel and modules into the cache, once
#   guest_boot CASE FILE...       initramfs with the programs and FILEs, QEMU started
#   guest_wait_for TEXT SECONDS   until the console shows TEXT
#   guest_qmp COMMAND [JSON]      one monitor command
#   guest_finish SECONDS          until the guest is off; its folder in $work/guest
# Needs KT7_BIN, $work and the checks of tests/lib/checks.sh; sets
# guest_seconds, the guest's time from start to end.
# shellcheck disable=SC2154  # work comes from the test that sources this
guest_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
guest_cache=${KT7_GUEST_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kt7-guest}
guest_modules=(usb-common usbcore xhci-hcd xhci-pci usbserial ftdi_sio)
guest_programs=(kt7 nvservice)
# The adapter as the guest's USB sees it: QEMU's FTDI model with this serial number.
guest_adapter_serial=KT7A1
guest_adapter="driver=usb-serial,bus=xhci.0,chardev=adapter-line,serial=$guest_adapter_serial"
guest_extra_lines=()

# The kernel package linux-image-amd64 stands for today, e.g. linux-image-6.1.0-61-amd64.
guest_kernel_package() {
    apt-cache depends linux-image-amd64 2>/dev/null |
        awk '$1 == "Depends:" && $2 ~ /^linux-image-[0-9]/ {print $2; exit}'
}

# Downloads the kernel package (never installed) and keeps of it the kernel
# and the modules the guest loads. Sets guest_kernel_dir.
guest_prepare() {
    local package
    package=$(guest_kernel_package)
    # A fresh machine may not have read the package lists yet.
    if [ -z "$package" ] && [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq >/dev/null 2>&1
        package=$(guest_kernel_package)
    fi
    [ -n "$package" ] || package=$(find "$guest_cache" -maxdepth 1 -name 'linux-image-*' -printf '%f\n' 2>/dev/null | sort | tail -1)
    [ -n "$package" ] || stop_test "no linux-image-amd64 known to apt-cache"
    guest_kernel_dir=$guest_cache/$package
    mkdir -p "$guest_cache"
    (
        flock 9
        [ -e "$guest_kernel_dir/ready" ] && exit 0
        unpack=$(mktemp -d "$guest_cache/unpack.XXXXXX")
        cd "$unpack" && apt-get download "$package" >download.log 2>&1 &&
            dpkg-deb -x ./*.deb tree || { cat download.log >&2; exit 1; }
        mkdir -p "$guest_kernel_dir"
        cp tree/boot/vmlinuz-* "$guest_kernel_dir/vmlinuz"
        for module in "${guest_modules[@]}"; do
            find tree/lib/modules -name "$module.ko*" -exec cp {} "$guest_kernel_dir/" \;
        done
        unxz -f "$guest_kernel_dir"/*.ko.xz 2>/dev/null
        cd / && rm -rf "$unpack"
        touch "$guest_kernel_dir/ready"
    ) 9>"$guest_cache/lock" || stop_test "the kernel package $package could not be unpacked"
}

# Copies PROGRAM and the shared libraries it loads into the tree at ROOT.
guest_add_program() {
    local root=$1 program=$2 library
    cp "$program" "$root/bin/"
    for library in $(ldd "$program" | awk '/=>/ {print $3} /^\t\/lib/ {print $1}'); do
        mkdir -p "$root$(dirname "$library")"
        cp -L "$library" "$root$library"
    done
}

guest_initramfs() {
    local case=$1 root=$work/guest-root module program
    shift
    rm -rf "$root"
    mkdir -p "$root"/{bin,dev,etc,proc,sys,tmp,work,lib/modules}
    printf 'root:x:0:0:root:/work:/bin/sh\ntech:x:1000:1000:technician:/tmp:/bin/sh\n' >"$root/etc/passwd"
    printf 'root:x:0:\ntech:x:1000:\n' >"$root/etc/group"
    cp /bin/busybox "$root/bin/busybox"
    for module in "${guest_modules[@]}"; do
        cp "$guest_kernel_dir/$module.ko" "$root/lib/modules/" || stop_test "module $module missing from the kernel package"
        echo "$module"
    done >"$root/lib/modules/order"
    for program in "${guest_programs[@]}"; do
        guest_add_program "$root" "$KT7_BIN/$program"
    done
    install -m 755 "$guest_tests/init" "$root/init"
    cp "$guest_tests/inside.sh" "$guest_tests/day.sh" "$root/"
    echo "$case" >"$root/case"
    [ $# -eq 0 ] || cp "$@" "$root/work/"
    (cd "$root" && find . | busybox cpio -o -H newc 2>/dev/null) | gzip -1 >"$work/initramfs.gz"
}

# guest_boot CASE FILE...: the lines ./line-ttyS1 and ./line-adapter must be
# served by kt7-sim already; guest_extra_lines, QEMU options for more lines.
guest_boot() {
    guest_prepare
    guest_initramfs "$@"
    command -v qemu-system-x86_64 >/dev/null || stop_test "qemu-system-x86_64 is not installed (qemu-system-x86)"
    rm -f "$work/console.log"
    guest_started=$SECONDS
    timeout 300 qemu-system-x86_64 -nodefaults -no-user-config -accel tcg -m 512 -display none -no-reboot \
        -kernel "$guest_kernel_dir/vmlinuz" -initrd "$work/initramfs.gz" \
        -append "console=ttyS0 quiet loglevel=1 panic=-1" \
        -serial "file:$work/console.log" \
        -chardev "serial,id=ttyS1-line,path=$(readlink "$work/line-ttyS1")" -serial chardev:ttyS1-line \
        -device qemu-xhci,id=xhci \
        -chardev "serial,id=adapter-line,path=$(readlink "$work/line-adapter")" \
        -device "$guest_adapter,id=adapter" \
        "${guest_extra_lines[@]}" \
        -qmp "unix:$work/qmp.sock,server=on,wait=off" >"$work/qemu.out" 2>&1 &
    QEMU_PID=$!
}

guest_console_has() {
    grep -qF -- "$1" "$work/console.log" 2>/dev/null
}

guest_wait_for() {
    poll_until "$2" guest_console_has "$1" || stop_test "the guest did not show \"$1\" within $2 s"
}

guest_qmp() {
    python3 "$guest_tests/qmp.py" "$work/qmp.sock" "$@" >>"$work/qmp.log" 2>&1
}

guest_running() {
    kill -0 "$QEMU_PID" 2>/dev/null
}

# Until QEMU ended, then the guest's folder unpacked into $work/guest.
guest_finish() {
    poll_until "$1" eval '! guest_running' || stop_test "the guest did not end within $1 s"
    wait "$QEMU_PID" 2>/dev/null
    QEMU_PID=
    # shellcheck disable=SC2034  # for the test that sources this
    guest_seconds=$((SECONDS - guest_started))
    rm -rf "$work/guest"
    mkdir -p "$work/guest"
    sed -n '/@@results-begin@@/,/@@results-end@@/p' "$work/console.log" | sed '1d;$d' | tr -d '\r' |
        base64 -d | tar -xzmf - -C "$work/guest" || stop_test "no results came back from the guest"
}

guest_stop() {
    [ -n "${QEMU_PID:-}" ] && kill "$QEMU_PID" 2>/dev/null && wait "$QEMU_PID" 2>/dev/null
    QEMU_PID=
}
