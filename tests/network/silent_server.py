#!/usr/bin/env python3
"""A server that takes connections on 127.0.0.1:PORT and never answers: what
it is sent is read and thrown away. Writes its port to the file given."""
import os
import socket
import sys
import threading

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(4)
with open(sys.argv[1] + ".new", "w") as out:
    out.write("%d\n" % listener.getsockname()[1])
os.rename(sys.argv[1] + ".new", sys.argv[1])


def swallow(connection):
    while connection.recv(4096):
        pass


while True:
    client, _ = listener.accept()
    threading.Thread(target=swallow, args=(client,), daemon=True).start()
