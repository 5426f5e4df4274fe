#!/usr/bin/env python3
"""Writes assets/HAND-M.CUR: a 32x32 Windows cursor of a pointing hand, hotspot at the fingertip.

The image is 32 bits per pixel with an alpha channel, plus the 1-bit AND mask that cursor files
carry (set bits are transparent). Run from the repository root: scripts/make-hand-cursor.py
"""
import struct
import sys
from pathlib import Path

# X outline, o fill, . transparent. The fingertip is the top of the index finger.
HAND = [
    ".....XX.........",
    "....XooX........",
    "....XooX........",
    "....XooX........",
    "....XooX........",
    "....XooXXX......",
    "....XooXooXXX...",
    "....XooXooXooXX.",
    ".XX.XooXooXooXoX",
    "XooXXooooooooXoX",
    "XoooXooooooooooX",
    ".XooXooooooooooX",
    "..XoXooooooooooX",
    "..XooooooooooooX",
    "...XoooooooooooX",
    "...XooooooooooX.",
    "....XoooooooooX.",
    "....XooooooooX..",
    ".....XoooooooX..",
    ".....XoooooooX..",
    ".....XXXXXXXXX..",
]
SIZE = 32
HOTSPOT = (5, 0)
COLOURS = {"X": (0, 0, 0, 255), "o": (255, 255, 255, 255), ".": (0, 0, 0, 0)}


def pixel(x, y):
    if y < len(HAND) and x < len(HAND[y]):
        return COLOURS[HAND[y][x]]
    return COLOURS["."]


def cursor_bytes():
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):  # bitmaps are stored bottom-up
        bits = 0
        for x in range(SIZE):
            r, g, b, a = pixel(x, y)
            xor += bytes((b, g, r, a))
            bits = (bits << 1) | (1 if a == 0 else 0)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask),
                         0, 0, 0, 0)
    image = header + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, HOTSPOT[0], HOTSPOT[1], len(image), 6 + 16)
    return directory + entry + image


def main():
    for row in HAND:
        assert len(row) == len(HAND[0]), row
    out = Path(sys.argv[1] if len(sys.argv) > 1 else "assets/HAND-M.CUR")
    out.write_bytes(cursor_bytes())


if __name__ == "__main__":
    main()
