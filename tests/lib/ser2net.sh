# shellcheck shell=bash
# Debian's ser2net as the serial device server in front of a kt7-sim
# pseudo-terminal, on loopback only. Source it (after sim.sh and poll.sh), then:
#   start_ser2net FOLDER DEVICE LINE [CHARDELAY]
#       writes FOLDER/ser2net.yaml with an RFC 2217 accepter and a raw TCP
#       accepter on free ports of 127.0.0.1, both to DEVICE opened at LINE
#       (such as 9600n81), and starts ser2net; CHARDELAY true keeps ser2net's
#       default hold-back of received characters (default: false)
#   stop_ser2net [SIGNAL]     stops it (SIGTERM unless given) and waits
#   ser2net_idle              true once ser2net holds DEVICE no longer
# S2N_PID, S2N_RFC2217 and S2N_RAW (the two ports) are set while it runs.

# free_port: a TCP port of 127.0.0.1 that nothing uses now.
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# listening PORT: something listens on 127.0.0.1:PORT (asked of the kernel, not
# by connecting, which would make ser2net open its device).
listening() {
    local hex
    hex=$(printf '%04X' "$1")
    grep -qE "^ *[0-9]+: 0100007F:$hex 00000000:0000 0A " /proc/net/tcp
}

start_ser2net() {
    local folder=$1 device=$2 line=$3 chardelay=${4:-false}
    S2N_DEVICE=$device
    S2N_RFC2217=$(free_port)
    S2N_RAW=$(free_port)
    while [ "$S2N_RAW" = "$S2N_RFC2217" ]; do S2N_RAW=$(free_port); done
    cat >"$folder/ser2net.yaml" <<YAML
%YAML 1.1
---
define: &device serialdev,$device,$line,local

connection: &kt7rfc2217
  accepter: telnet(rfc2217),tcp,127.0.0.1,$S2N_RFC2217
  connector: *device
  options:
    chardelay: $chardelay
    mdns: false

connection: &kt7raw
  accepter: tcp,127.0.0.1,$S2N_RAW
  connector: *device
  options:
    chardelay: $chardelay
    mdns: false
YAML
    # -n: in the foreground; -u: no UUCP lock files, so that a killed server
    # leaves none behind.
    ser2net -n -u -c "$folder/ser2net.yaml" >"$folder/ser2net.out" 2>&1 &
    S2N_PID=$!
    # shellcheck disable=SC2016  # expanded by eval, when polled
    if ! poll_until 20 eval 'listening "$S2N_RFC2217" && listening "$S2N_RAW"'; then
        echo "ser2net did not come up:" >&2
        cat "$folder/ser2net.out" >&2
        return 1
    fi
}

ser2net_idle() {
    [ -z "${S2N_PID:-}" ] && return 0
    local fd target
    for fd in /proc/"$S2N_PID"/fd/*; do
        target=$(readlink "$fd" 2>/dev/null) || continue
        [ "$target" = "$S2N_DEVICE" ] && return 1
    done
    return 0
}

stop_ser2net() {
    if [ -n "${S2N_PID:-}" ]; then
        kill -"${1:-TERM}" "$S2N_PID" 2>/dev/null
        wait "$S2N_PID" 2>/dev/null || true
        S2N_PID=
    fi
}
