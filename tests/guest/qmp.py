#!/usr/bin/env python3
"""qmp.py SOCKET COMMAND [ARGUMENTS-JSON]: one QMP command to a running QEMU;
prints its answer and exits 0 when it returned, 1 on an error answer."""
import json
import socket
import sys


def answer(stream):
    """The next line that answers a command; events in between are skipped."""
    for line in stream:
        message = json.loads(line)
        if "return" in message or "error" in message:
            return message
    raise SystemExit("qmp.py: QEMU closed the monitor")


def main():
    path, command = sys.argv[1], sys.argv[2]
    arguments = json.loads(sys.argv[3]) if len(sys.argv) > 3 else {}
    with socket.socket(socket.AF_UNIX) as monitor:
        monitor.settimeout(30)
        monitor.connect(path)
        stream = monitor.makefile("rw")
        json.loads(stream.readline())  # the greeting
        for name, args in (("qmp_capabilities", {}), (command, arguments)):
            stream.write(json.dumps({"execute": name, "arguments": args}) + "\n")
            stream.flush()
            result = answer(stream)
        print(json.dumps(result))
        return 0 if "return" in result else 1


sys.exit(main())
