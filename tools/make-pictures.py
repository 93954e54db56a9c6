#!/usr/bin/env python3
"""Draws the program's two pictures into resources/, so that anyone can remake them:

- sbclose.bmp: the close button's picture, 16 x 16 pixels, 32 bits per pixel, uncompressed, on a
  white background (the button takes white as its transparent colour);
- untsal.ico: the application icon MAINICON, one picture of 32 x 32 pixels in 16 colours: a window
  with a red removal mark.

Run: tools/make-pictures.py (Python 3, standard library only).
"""
import struct
from pathlib import Path

RESOURCES = Path(__file__).resolve().parent.parent / "resources"

# The 16 colours of the standard Windows palette, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, MAROON, NAVY, SILVER, GREY, RED, WHITE = 0, 1, 4, 7, 8, 9, 15


def removal_mark(size, centre, radius, stroke):
    """Pixels of a filled circle with a diagonal cross cut out of it: {(x, y): 'disc' | 'cross'}."""
    cx, cy = centre
    marks = {}
    for y in range(size):
        for x in range(size):
            dx, dy = x + 0.5 - cx, y + 0.5 - cy
            if dx * dx + dy * dy > radius * radius:
                continue
            on_cross = (abs(dx - dy) <= stroke or abs(dx + dy) <= stroke) and max(abs(dx), abs(dy)) <= radius * 0.55
            marks[(x, y)] = "cross" if on_cross else "disc"
    return marks


def glyph_bmp():
    size = 16
    white = (0xFF, 0xFF, 0xFF)
    pixels = [[white] * size for _ in range(size)]
    for (x, y), part in removal_mark(size, (8, 8), 7.4, 1.25).items():
        pixels[y][x] = (0xC8, 0x1E, 0x1E) if part == "disc" else white
    rows = b"".join(
        bytes(b for (r, g, b_) in pixels[y] for b in (b_, g, r, 0xFF)) for y in reversed(range(size))
    )
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 32, 0, len(rows), 2835, 2835, 0, 0)
    header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    return header + info + rows


def icon_ico():
    size = 32
    colour = [[None] * size for _ in range(size)]  # None: transparent
    # A window: black frame, navy title bar, white inside.
    for y in range(3, 26):
        for x in range(1, 27):
            edge = x in (1, 26) or y in (3, 25)
            colour[y][x] = BLACK if edge else (NAVY if y <= 7 else WHITE)
    for x in range(21, 25):
        colour[5][x] = SILVER
    for y in range(10, 23, 3):
        for x in range(4, 17):
            colour[y][x] = GREY
    # The removal mark over its lower right corner.
    for (x, y), part in removal_mark(size, (23, 23), 8.6, 1.1).items():
        colour[y][x] = RED if part == "disc" else WHITE
    for (x, y), part in removal_mark(size, (23, 23), 9.6, 0).items():
        if colour[y][x] not in (RED, WHITE) or (x, y) not in removal_mark(size, (23, 23), 8.6, 1.1):
            colour[y][x] = MAROON

    xor_rows, and_rows = b"", b""
    for y in reversed(range(size)):  # bottom-up
        nibbles = [colour[y][x] if colour[y][x] is not None else 0 for x in range(size)]
        xor_rows += bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, size, 2))
        mask = 0
        for x in range(size):
            mask = (mask << 1) | (1 if colour[y][x] is None else 0)
        and_rows += mask.to_bytes(4, "big")
    palette = b"".join(bytes((b, g, r, 0)) for (r, g, b) in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 4, 0, len(xor_rows) + len(and_rows), 0, 0, 16, 0)
    image = info + palette + xor_rows + and_rows
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", size, size, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == "__main__":
    (RESOURCES / "sbclose.bmp").write_bytes(glyph_bmp())
    (RESOURCES / "untsal.ico").write_bytes(icon_ico())
    print("make-pictures: wrote resources/sbclose.bmp and resources/untsal.ico")
