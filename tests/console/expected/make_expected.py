#!/usr/bin/env python3
"""Writes the expected console transcripts, logs, wire traces and files of the
nvservice end-to-end tests in this folder.

The console and log lines, the menu rules and the command bytes below are
copied by hand from the description of nvservice (kt7.log and the wire
commands: docs/formats.md), not taken from the program. Slot names, the parameter file and the setting reports come from the
core's own transcription (tests/core/expected/make_expected.py), so that those
formats stand in one place.

The port name stands as @PORT@ and the port handle as @HDL@; the tests put in
the name they used and blank out the handle's value.

    make_expected.py          write the files next to this script
    make_expected.py --check  compare them, exit 1 on any difference
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "core", "expected"))
import make_expected as core  # noqa: E402

PORT = "@PORT@"
HANDLE = "@HDL@"
LONGEST_FILE_NAME = 255

HELP = (
    "\n\n\n" + "-" * 55 + "\n"
    "--               KT7 Service Programm                --\n"
    + "-" * 55 + "\n\n"
    "H,? = Help\n"
    "R   = Read NVRAM\n"
    "W   = Write + Verify NVRAM\n"
    "V   = Verify NVRAM\n"
    "L   = Load File\n"
    "S   = Save File\n"
    "B   = Show Buffer\n"
    "P   = Save German Protocol File\n"
    "E   = Save English Protocol File\n"
    "X   = Exit\n"
)
WHITE_SPACE = " \t\n\v\f\r"
# nvservice's own message for a file-name word that does not fit its buffer.
NAME_TOO_LONG = "\nDateiname zu lang: hoechstens 255 Zeichen!\n"


def read_command(address):
    return "R%05d%c" % (address, 13)


def write_command(address, value):
    return "W%2d %5d\n" % (address, value)


def atoi(text):
    """The conversion of at most five characters: white space, a sign, digits."""
    i = 0
    while i < len(text) and text[i] in WHITE_SPACE:
        i += 1
    sign = 1
    if i < len(text) and text[i] in "+-":
        sign = -1 if text[i] == "-" else 1
        i += 1
    digits = ""
    while i < len(text) and text[i].isdigit():
        digits += text[i]
        i += 1
    return sign * int(digits) if digits else 0


def load_parameter_file(content):
    """The console reader: CR LF as LF, records up to LF, the first five characters."""
    text = content.decode("latin-1").replace("\r\n", "\n")
    records = text.split("\n")
    return [atoi(records[a][:5]) if a < len(records) else 0 for a in range(64)]


class Session:
    """One run of nvservice against a controller that answers every command."""

    def __init__(self, stdin, memory, files):
        self.stdin = stdin
        self.position = 0
        self.memory = list(memory)
        self.files = dict(files)
        self.buffer = [0] * 64
        self.console = ""
        self.log = "\n" + "-" * 61 + "\n"
        self.trace = ""

    def getc(self):
        if self.position >= len(self.stdin):
            return None
        c = self.stdin[self.position]
        self.position += 1
        return c

    def both(self, text):
        self.console += text
        self.log += text

    def read_slot(self, address):
        command = read_command(address)
        self.log += "\nreadRam: " + "".join("%02x " % ord(c) for c in command)
        self.log += "\nGeschriebene Bytes: 7\n" + "readBuf erg=1 bytesread=5\n"
        self.trace += command
        return self.memory[address]

    def read_complete_ram(self):
        self.both("readCompleteRam()\n")
        for address in range(64):
            self.console += "."
            value = self.read_slot(address)
            self.buffer[address] = value
            self.log += "Addr[%d] = %d\n" % (address, value)

    def write_complete_ram(self):
        self.both("writeCompleteRam()\n")
        for address in range(64):
            value = self.buffer[address]
            self.console += "." + "Schreibe %5d in Adresse %2d\n" % (value, address)
            command = write_command(address, value)
            self.log += "\nGeschriebene Bytes: %d\n" % len(command)
            self.trace += command
            self.memory[address] = value
            self.read_slot(address)

    def verify_ram(self):
        self.both("verifyRam()\n")
        for address in range(64):
            if self.read_slot(address) == self.buffer[address]:
                self.both("Verify for address %d OK!\n" % address)
            else:
                self.both("Verify failed for address %d!\n" % address)

    def show_buffer(self):
        for address in range(64):
            self.console += "%-52s = %5d\n" % (core.CONSOLE_NAMES[address], self.buffer[address])

    def read_word(self):
        c = self.getc()
        while c is not None and c in WHITE_SPACE:
            c = self.getc()
        if c is None:
            return None
        word = ""
        while c is not None and c not in WHITE_SPACE:
            word += c
            c = self.getc()
        if c is not None:
            self.position -= 1
        return word

    def file_command(self, key):
        self.console += "\nFilename: "
        name = self.read_word()
        if name is None:
            return
        if len(name) > LONGEST_FILE_NAME:
            self.console += NAME_TOO_LONG
            return
        if key == "L":
            self.both("readParameterFile(%s)" % name)
            self.buffer = load_parameter_file(self.files[name])
        elif key == "S":
            self.both("writeParameterFile(%s)" % name)
            self.files[name] = core.parameter_file(self.buffer, core.CONSOLE_NAMES)
        elif key == "P":
            self.both("saveGerProtFile(%s)" % name)
            self.files[name] = core.report(core.GERMAN, self.buffer, False)
        else:
            self.both("saveEngProtFile(%s)" % name)
            self.files[name] = core.report(core.ENGLISH, self.buffer, False)
        self.console += "\n"

    def run(self):
        self.console += "\n\nusing Port %s\n\n" % PORT
        self.log += "using Port %s\n" % PORT
        self.console += "%s geoeffnet. Hdl=%s\n" % (PORT, HANDLE)
        self.console += HELP
        commands = {
            "H": lambda: self.__setattr__("console", self.console + HELP),
            "?": lambda: self.__setattr__("console", self.console + HELP),
            "R": self.read_complete_ram,
            "W": self.write_complete_ram,
            "V": self.verify_ram,
            "B": self.show_buffer,
        }
        while True:
            self.console += "\n>>"
            c = self.getc()
            if c is None:
                return
            key = c.upper() if "a" <= c <= "z" else c
            if key == "X":
                return
            if key in "LSPE":
                self.file_command(key)
            elif key in commands:
                commands[key]()


def crlf(text):
    return text.replace("\n", "\r\n").encode("latin-1")


def buffers():
    return core.read_buffers()


def session_files():
    """R, B, S, L, W, V, P, E, X: the controller starts with the "choices" values,
    the file loaded holds the "realistic" ones."""
    values = buffers()
    memory_before = core.parameter_file(values["choices"], core.CONSOLE_NAMES)
    loaded = core.parameter_file(values["realistic"], core.CONSOLE_NAMES)
    stdin = "R\nB\nS\nsaved.txt\nL load.txt\nW\nV\nP ger.txt\nE\n\n  eng.txt\nX\n"
    run = Session(stdin, values["choices"], {"load.txt": loaded})
    run.run()
    return {
        "session.stdin": stdin.encode("latin-1"),
        "session.transcript": run.console.encode("latin-1"),
        "session.log": crlf(run.log),
        "session.trace": run.trace.encode("latin-1"),
        "session-nvram-before.txt": memory_before,
        "session-load.txt": loaded,
        "session-ger.txt": run.files["ger.txt"],
        "session-eng.txt": run.files["eng.txt"],
    }


def menu_files():
    """Keys in either case, several on one line, the file-name word rules."""
    zero = core.parameter_file([0] * 64, core.CONSOLE_NAMES)
    files = {"zero.txt": zero}
    keys = "rB\nh?q 1\tz\nx\n"
    longest = "n" * (LONGEST_FILE_NAME - 4) + ".txt"
    words = "S\n\n   a.txt\nS b.txt b\nS " + longest + "\nS " + "W" * 300 + " b\nL"
    for name, stdin in (("keys", keys), ("words", words)):
        run = Session(stdin, [0] * 64, {})
        run.run()
        files[name + ".stdin"] = stdin.encode("latin-1")
        files[name + ".transcript"] = run.console.encode("latin-1")
        files[name + ".log"] = crlf(run.log)
        files[name + ".trace"] = run.trace.encode("latin-1")
    return files


def expected_files():
    files = session_files()
    files.update(menu_files())
    return files


def main():
    return core.write_or_check(HERE, expected_files(), sys.argv[1:])


if __name__ == "__main__":
    sys.exit(main())
