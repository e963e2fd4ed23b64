#!/usr/bin/env python3
"""A network that delays: takes connections on 127.0.0.1 and passes each one
on to 127.0.0.1:TARGET, every chunk both ways held back DELAY ms give or take
JITTER ms, in order. Writes its own port to PORT_FILE.
    delay_proxy.py PORT_FILE TARGET DELAY_MS [JITTER_MS]"""
import os
import queue
import random
import socket
import sys
import threading
import time

port_file, target = sys.argv[1], int(sys.argv[2])
delay, jitter = float(sys.argv[3]) / 1000, float(sys.argv[4] if len(sys.argv) > 4 else 0) / 1000


def carry(source, sink):
    """Reads from source; a second thread sends each chunk when it is due."""
    due = queue.Queue()

    def send():
        while True:
            at, chunk = due.get()
            time.sleep(max(0.0, at - time.monotonic()))
            try:
                if not chunk:
                    sink.shutdown(socket.SHUT_WR)
                    return
                sink.sendall(chunk)
            except OSError:  # the other side is gone: so is this connection
                return

    threading.Thread(target=send, daemon=True).start()
    last = 0.0
    while True:
        try:
            chunk = source.recv(4096)
        except OSError:
            chunk = b""
        last = max(last, time.monotonic() + delay + random.uniform(-jitter, jitter))
        due.put((last, chunk))
        if not chunk:
            return


listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(4)
with open(port_file + ".new", "w") as out:
    out.write("%d\n" % listener.getsockname()[1])
os.rename(port_file + ".new", port_file)
while True:
    client, _ = listener.accept()
    server = socket.create_connection(("127.0.0.1", target))
    for one in (client, server):
        one.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    threading.Thread(target=carry, args=(client, server), daemon=True).start()
    threading.Thread(target=carry, args=(server, client), daemon=True).start()
