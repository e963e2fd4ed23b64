#!/usr/bin/env python3
"""break_relay.py TTY SOCKET BREAKS: a line between the guest's third 16550
and a kt7-sim, which sends the guest a line break where the simulator's
answers reach given byte counts. QEMU serves the line as a telnet server on
the Unix socket SOCKET (-chardev socket,server=on,telnet=on), waiting for
the relay before the guest starts: a telnet BREAK is the one way the host
can make QEMU's 16550 raise its break flag, so the guest's 8250 driver
reports a real line error. The relay serves until either side closes.
BREAKS: the byte counts, e.g. 40,400 (a break after the 40th byte from the
simulator, and after the 400th)."""
import os
import select
import socket
import sys
import termios
import time
import tty

IAC, SB, SE, BREAK = 0xFF, 0xFA, 0xF0, 0xF3
OPTION_VERBS = (0xFB, 0xFC, 0xFD, 0xFE)  # WILL WONT DO DONT


class TelnetReader:
    """QEMU's telnet stream to the simulator: its option talk dropped, a
    doubled IAC made one byte."""

    def __init__(self):
        self.state = "data"

    def data_of(self, chunk):
        data = bytearray()
        for byte in chunk:
            if self.state == "data":
                if byte == IAC:
                    self.state = "iac"
                else:
                    data.append(byte)
            elif self.state == "iac":
                if byte == IAC:
                    data.append(IAC)
                    self.state = "data"
                elif byte in OPTION_VERBS:
                    self.state = "option"
                elif byte == SB:
                    self.state = "sub"
                else:
                    self.state = "data"
            elif self.state == "option":
                self.state = "data"
            elif self.state == "sub":
                self.state = "sub-iac" if byte == IAC else "sub"
            elif self.state == "sub-iac":
                self.state = "data" if byte == SE else "sub"
        return bytes(data)


def to_guest(chunk, sent, breaks):
    """The simulator's bytes for the telnet stream, a BREAK at each count
    reached; the count after them."""
    out = bytearray()
    for byte in chunk:
        out += bytes([IAC, IAC]) if byte == IAC else bytes([byte])
        sent += 1
        if sent in breaks:
            out += bytes([IAC, BREAK])
    return bytes(out), sent


def main():
    tty_path, socket_path, break_list = sys.argv[1], sys.argv[2], sys.argv[3]
    breaks = {int(count) for count in break_list.split(",") if count}
    line = os.open(tty_path, os.O_RDWR | os.O_NOCTTY)
    tty.setraw(line, termios.TCSANOW)
    guest = socket.socket(socket.AF_UNIX)
    for _ in range(600):
        try:
            guest.connect(socket_path)
            break
        except OSError:
            time.sleep(0.1)
    else:
        return 1
    reader, sent = TelnetReader(), 0
    while True:
        ready, _, _ = select.select([guest, line], [], [], 300)
        if not ready:
            return 1
        if guest in ready:
            chunk = guest.recv(4096)
            if not chunk:
                return 0
            os.write(line, reader.data_of(chunk))
        if line in ready:
            try:
                chunk = os.read(line, 4096)
            except OSError:
                return 0
            if not chunk:
                return 0
            out, sent = to_guest(chunk, sent, breaks)
            guest.sendall(out)


sys.exit(main())
