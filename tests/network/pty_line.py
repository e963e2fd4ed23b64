#!/usr/bin/env python3
"""Prints the line settings a terminal device holds, as SPEED DATABITS PARITY
STOPBITS and the flow control: "1200 8N1 noflow". The settings of a
pseudo-terminal are those its last user set, here the serial device server."""
import sys
import termios

SPEEDS = {getattr(termios, name): name[1:] for name in dir(termios)
          if name.startswith("B") and name[1:].isdigit()}
SIZES = {termios.CS5: "5", termios.CS6: "6", termios.CS7: "7", termios.CS8: "8"}

with open(sys.argv[1], "rb", buffering=0) as device:
    iflag, _oflag, cflag, _lflag, ispeed, ospeed, _cc = termios.tcgetattr(device)
speed = SPEEDS.get(ospeed, "?") if ispeed == ospeed else "in%s/out%s" % (SPEEDS.get(ispeed), SPEEDS.get(ospeed))
parity = "N" if not cflag & termios.PARENB else ("O" if cflag & termios.PARODD else "E")
flow = []
if cflag & termios.CRTSCTS:
    flow.append("rtscts")
if iflag & (termios.IXON | termios.IXOFF):
    flow.append("xonxoff")
print("%s %s%s%s %s" % (speed, SIZES[cflag & termios.CSIZE], parity, "2" if cflag & termios.CSTOPB else "1",
                        "+".join(flow) or "noflow"))
