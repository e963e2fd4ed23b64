#!/usr/bin/env python3
"""The bench page on a serial device server's port: kt7 serve URL, then Read
and Verify through its API; the controller column must hold the values of
the parameter file given. Exit 0 when all holds.
    bench_page.py WORK_FOLDER PORT_URL PARAMETER_FILE"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "serve"))
from bench_harness import Serve  # noqa: E402


class Folder:
    def __init__(self, path):
        self.path = path

    def file(self, name):
        return os.path.join(self.path, name)


def main():
    work, port, parameter_file = sys.argv[1:4]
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
    finally:
        serve.stop()
    print("ok: the bench page read and verified %s" % port)


if __name__ == "__main__":
    main()
