#!/usr/bin/env python3
"""The DOSBox window read back as a PC text screen.

An xwd image of the window (640 x 400, one 8 x 16 cell per character) is cut
into its 80 x 25 cells; each cell is matched against a glyph table that was
taken from the emulator's own font (the cells of GLYPHS.COM's grid), which
gives the character and its foreground and background colours.

  xwd_screen.py learn XWD TABLE      the glyph table from a GLYPHS.COM screen
  xwd_screen.py text XWD TABLE       the 25 rows as text (CP437 as Unicode)
  xwd_screen.py cells XWD TABLE      one line a row: "char-code:attribute" cells
  xwd_screen.py png XWD PNG          a picture of the window, for a human
  xwd_screen.py inked WINDOW ROW SECONDS
                                     captures the window until text stands in
                                     ROW (from 1); prints the seconds it took
"""
import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

COLUMNS, ROWS, CELL_W, CELL_H = 80, 25, 8, 16
# The pixel rows of a cell that the cursor fills while it blinks on; a cell
# under the cursor is read with them left out (so "_" there reads as a blank).
CURSOR_LINES = (13, 14)

# The 16 text colours of the VGA palette, as DOSBox shows them.
PALETTE = [
    (0x00, 0x00, 0x00), (0x00, 0x00, 0xAA), (0x00, 0xAA, 0x00), (0x00, 0xAA, 0xAA),
    (0xAA, 0x00, 0x00), (0xAA, 0x00, 0xAA), (0xAA, 0x55, 0x00), (0xAA, 0xAA, 0xAA),
    (0x55, 0x55, 0x55), (0x55, 0x55, 0xFF), (0x55, 0xFF, 0x55), (0x55, 0xFF, 0xFF),
    (0xFF, 0x55, 0x55), (0xFF, 0x55, 0xFF), (0xFF, 0xFF, 0x55), (0xFF, 0xFF, 0xFF),
]


def read_xwd(path):
    """Width, height and rows of (r, g, b) pixels of a 24/32-bit TrueColor xwd."""
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    bits_per_pixel, bytes_per_line, ncolors = header[11], header[12], header[19]
    red_mask, green_mask, blue_mask = header[14], header[15], header[16]
    byte_order = header[7]
    if bits_per_pixel != 32:
        raise SystemExit("xwd: only 32 bits per pixel are read, not %d" % bits_per_pixel)
    start = header_size + ncolors * 12
    order = "<" if byte_order == 0 else ">"

    def shift(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    for y in range(height):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
        values = struct.unpack(order + "%dI" % width, line)
        rows.append([((v & red_mask) >> rs, (v & green_mask) >> gs, (v & blue_mask) >> bs) for v in values])
    return width, height, rows


def cell_pixels(rows, row, column):
    return [rows[row * CELL_H + y][column * CELL_W:(column + 1) * CELL_W] for y in range(CELL_H)]


def mask_of(pixels, colour):
    """The cell as 16 bytes, a bit set where the pixel has `colour`."""
    return bytes(sum(0x80 >> x for x in range(CELL_W) if pixels[y][x] == colour) for y in range(CELL_H))


def colour_index(rgb):
    return PALETTE.index(rgb) if rgb in PALETTE else None


def learn(xwd, table):
    _, _, rows = read_xwd(xwd)
    white = PALETTE[15]
    glyphs = []
    for code in range(256):
        pixels = cell_pixels(rows, 2 * (code // 32) + 1, 2 * (code % 32) + 1)
        glyphs.append(mask_of(pixels, white).hex())
    if len(set(glyphs)) < 200:
        raise SystemExit("learn: the screen does not hold the glyph grid")
    json.dump(glyphs, open(table, "w"))


def without_cursor(mask):
    return bytes(b for y, b in enumerate(mask) if y not in CURSOR_LINES)


def under_cursor(mask):
    return all(mask[y] == 0xFF for y in CURSOR_LINES)


def load_table(table):
    glyphs = [bytes.fromhex(g) for g in json.load(open(table))]
    exact, uncovered = {}, {}
    for code, g in enumerate(glyphs):
        exact.setdefault(g, code)   # the first code of a shape: 0, 32 and 255 read as 0
        uncovered.setdefault(without_cursor(g), code)
    return exact, uncovered


def read_cell(pixels, exact, uncovered):
    """(character code, attribute) of one cell; the attribute's foreground is
    unknown (None) for a cell with one colour, read as a blank."""
    colours = sorted({p for line in pixels for p in line})
    if len(colours) == 1:
        return 32, (colour_index(colours[0]), None)
    for fg in colours:
        bgs = [c for c in colours if c != fg]
        if len(bgs) != 1:
            continue
        m = mask_of(pixels, fg)
        code = exact.get(m)
        if code is None and under_cursor(m):
            code = uncovered.get(without_cursor(m))
        if code is not None:
            return (32 if code in (0, 255) else code), (colour_index(bgs[0]), colour_index(fg))
    return None, (None, None)


def read_screen(xwd, table):
    width, height, rows = read_xwd(xwd)
    if (width, height) != (COLUMNS * CELL_W, ROWS * CELL_H):
        raise SystemExit("xwd: the window is %dx%d, not 640x400" % (width, height))
    exact, uncovered = load_table(table)
    return [[read_cell(cell_pixels(rows, r, c), exact, uncovered) for c in range(COLUMNS)] for r in range(ROWS)]


def as_text(screen):
    out = []
    for line in screen:
        chars = []
        for code, _ in line:
            chars.append("\ufffd" if code is None else bytes([code]).decode("cp437"))
        out.append("".join(chars).rstrip())
    return out


def as_cells(screen):
    out = []
    for line in screen:
        cells = []
        for code, (bg, fg) in line:
            attribute = "??" if bg is None else ("%x" % bg) + ("-" if fg is None else "%x" % fg)
            cells.append("%s:%s" % ("??" if code is None else "%02x" % code, attribute))
        out.append(" ".join(cells))
    return out


def write_png(xwd, path):
    width, height, rows = read_xwd(xwd)
    raw = b"".join(b"\0" + bytes(v for p in line for v in p) for line in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
    open(path, "wb").write(png)


def row_inked(path, row):
    """True when a pixel of the row's cells, the cursor's lines left out, is
    not black; reads that band of the image only, to be quick."""
    data = open(path, "rb").read()
    header = struct.unpack(">25I", data[:100])
    width, bytes_per_line, colour_bits = header[4], header[12], header[14] | header[15] | header[16]
    start = header[0] + header[19] * 12
    order = "<" if header[7] == 0 else ">"
    for y in range(CELL_H):
        if y in CURSOR_LINES:
            continue
        at = start + ((row - 1) * CELL_H + y) * bytes_per_line
        if any(v & colour_bits for v in struct.unpack(order + "%dI" % width, data[at:at + width * 4])):
            return True
    return False


def wait_inked(window, row, seconds):
    """For timing a command on the screen: xwd takes about 10 ms a capture."""
    start = time.monotonic()
    path = os.path.join(tempfile.mkdtemp(), "screen.xwd")
    while time.monotonic() - start < seconds:
        with open(path, "wb") as out:
            subprocess.run(["xwd", "-silent", "-id", window], stdout=out, check=True)
        if row_inked(path, row):
            print("%.3f" % (time.monotonic() - start))
            return
    raise SystemExit("inked: row %d stayed blank for %s s" % (row, seconds))


def main(argv):
    if len(argv) == 5 and argv[1] == "inked":
        wait_inked(argv[2], int(argv[3]), float(argv[4]))
        return
    if len(argv) != 4:
        raise SystemExit(__doc__)
    command, xwd, other = argv[1], argv[2], argv[3]
    if command == "learn":
        learn(xwd, other)
    elif command == "text":
        sys.stdout.write("\n".join(as_text(read_screen(xwd, other))) + "\n")
    elif command == "cells":
        sys.stdout.write("\n".join(as_cells(read_screen(xwd, other))) + "\n")
    elif command == "png":
        write_png(xwd, other)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
