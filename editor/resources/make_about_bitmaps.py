#!/usr/bin/env python3
"""Writes the three bitmaps of the About screen as 24-bit BMP files beside this script.

  about_background.bmp  174 x 220  the page's background, stretched over the whole screen
  about_bar.bmp           1 x 35   the bottom bar, stretched over the screen's width
  about_logo.bmp        104 x 35   the maker's logo, drawn over the bar's right end; its top-left pixel
                                   is the flat background colour that the screen leaves out

The build uses the committed files; run this script again (python3 make_about_bitmaps.py) only when a
picture is to change, and commit what it writes. Everything is computed, so a run writes the same bytes.

The page text is drawn in black straight onto the background, so the background stays pale everywhere
the text can be: its darkest pixel is still far lighter than the text.
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def write_bmp(path, width, height, pixel):
    """A bottom-up BI_RGB file of 24 bits per pixel; pixel(x, y) gives (r, g, b) with y from the top."""
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        rows.append(bytes(row))
    bits = b"".join(rows)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(bits), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(bits), 0, 0, 14 + len(info))
    with open(path, "wb") as f:
        f.write(head + info + bits)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


# ---- Background: a pale sky that lightens downwards, crossed by two soft bands ----

SKY_TOP = (206, 224, 242)
SKY_BOTTOM = (250, 252, 255)
BAND = (188, 210, 234)


def background(x, y):
    w, h = 174.0, 220.0
    colour = mix(SKY_TOP, SKY_BOTTOM, y / (h - 1))
    # Two gentle waves; each darkens the sky a little where it passes, never below BAND.
    for phase, centre, amplitude in ((0.0, 0.30, 10.0), (1.7, 0.62, 14.0)):
        wave_y = centre * h + amplitude * math.sin(2 * math.pi * x / w + phase)
        distance = abs(y - wave_y)
        if distance < 12.0:
            colour = mix(colour, BAND, 0.45 * (1.0 - distance / 12.0))
    return colour


# ---- Bar: a deep blue that darkens downwards under a light top edge ----

BAR_TOP = (44, 86, 140)
BAR_BOTTOM = (18, 40, 74)
BAR_EDGE = (150, 182, 222)


def bar(_x, y):
    if y == 0:
        return BAR_EDGE
    return mix(BAR_TOP, BAR_BOTTOM, (y - 1) / 33.0)


# ---- Logo: a quill in a ring and the maker's name, on a flat key colour ----

KEY = (255, 0, 255)  # never used by the logo itself, so exactly these pixels are left out
INK = (255, 255, 255)
GOLD = (246, 200, 92)

# The maker's name in a 5 x 7 pixel face, drawn at twice its size.
GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
}
NAME = "Tarsil"
SCALE = 2
NAME_LEFT = 32
NAME_TOP = 11


def name_pixel(x, y):
    gx, gy = x - NAME_LEFT, y - NAME_TOP
    if gx < 0 or gy < 0 or gy >= 7 * SCALE:
        return False
    advance = 6 * SCALE
    index, column = divmod(gx, advance)
    if index >= len(NAME) or column >= 5 * SCALE:
        return False
    return GLYPHS[NAME[index]][gy // SCALE][column // SCALE] == "#"


def emblem_pixel(x, y):
    """A ring of radius 12 around (16, 17) with a quill slanting through it."""
    dx, dy = x - 16 + 0.5, y - 17 + 0.5
    r = math.hypot(dx, dy)
    if 10.0 <= r <= 12.5:
        return GOLD
    # The quill: a thin leaf along the line from bottom-left to top-right.
    along = (dx - dy) / math.sqrt(2)   # position along the shaft
    across = (dx + dy) / math.sqrt(2)  # distance from it
    if -9.0 <= along <= 9.0:
        half = 3.2 * math.cos(along / 9.0 * math.pi / 2) if along > -6.0 else 0.7
        if abs(across) <= max(half, 0.7):
            return INK
    return None


def logo(x, y):
    e = emblem_pixel(x, y)
    if e:
        return e
    if name_pixel(x, y):
        return INK
    return KEY


def main():
    write_bmp(os.path.join(HERE, "about_background.bmp"), 174, 220, background)
    write_bmp(os.path.join(HERE, "about_bar.bmp"), 1, 35, bar)
    write_bmp(os.path.join(HERE, "about_logo.bmp"), 104, 35, logo)


if __name__ == "__main__":
    main()
