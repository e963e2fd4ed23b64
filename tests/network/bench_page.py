#!/usr/bin/env python3
"""The bench page on a serial device server's port: kt7 serve URL, then Read
and Verify through its API; the controller column must hold the values of
the parameter file given. Then the server goes away (SIGKILL): a Read fails
and says the connection was lost; once the server is back (started again
from WORK_FOLDER/ser2net.yaml), the next Read connects again and reads. Exit
0 when all holds.
    bench_page.py WORK_FOLDER PORT_URL PARAMETER_FILE SER2NET_PID"""
import os
import signal
import subprocess
import sys
import time

from bench_harness import Serve


class Folder:
    def __init__(self, path):
        self.path = path

    def file(self, name):
        return os.path.join(self.path, name)


def listening(port):
    with open("/proc/net/tcp") as table:
        return any(" 0100007F:%04X 00000000:0000 0A " % port in line for line in table)


def server_back(work, port):
    """ser2net again from its configuration, once it listens on `port`."""
    server = subprocess.Popen(["ser2net", "-n", "-u", "-c", os.path.join(work, "ser2net.yaml")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 20
    while not listening(port):
        assert time.monotonic() < deadline, "ser2net did not come back"
        time.sleep(0.05)
    return server


def main():
    work, port, parameter_file, ser2net_pid = sys.argv[1:5]
    with open(parameter_file, "rb") as source:
        expected = [int(line[:5]) for line in source.read().split(b"\r\n") if line.strip()]
    serve = Serve(Folder(work), port)
    try:
        read = serve.post("/api/read")
        assert read.status == 200 and read.json()["ok"], read.body
        shown = [row["controller"]["value"] for row in serve.state()["slots"]]
        assert shown == expected, "the page shows %s" % shown
        verify = serve.post("/api/verify")
        assert verify.status == 200 and verify.json()["ok"], verify.body
        assert verify.json()["verify"]["differences"] == [], verify.body

        os.kill(int(ser2net_pid), signal.SIGKILL)
        lost = serve.post("/api/read")
        assert lost.status == 200 and not lost.json()["ok"], lost.body
        assert "was lost" in lost.json()["message"] or "refused the connection" in lost.json()["message"], lost.body
        server = server_back(work, int(port.rsplit(":", 1)[1]))
        try:
            again = serve.post("/api/read")
            assert again.status == 200 and again.json()["ok"], again.body
        finally:
            server.terminate()
            server.wait()
    finally:
        serve.stop()
    print("ok: the bench page read and verified %s" % port)


if __name__ == "__main__":
    main()
