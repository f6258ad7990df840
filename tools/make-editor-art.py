#!/usr/bin/env python3
"""Draws the ship bracket that the mission editor loads at start-up and the battlefield marks a
ship with (the other map-feature pictures come from content/battlefield).

usage: make-editor-art.py OUT_DIR

Drawn at four times its size and reduced so that every pixel is either the magenta key or an
opaque colour, so nothing blends toward the key. Written as a 24-bit BMP file, only when its
bytes change.
"""
import os
import sys

from artbmp import bmp

KEY = (255, 0, 255)
SCALE = 4
OUTLINE = (14, 19, 28)
CYAN = (63, 193, 232)


def keyed(width, height, shade):
    """shade(u, v) -> None (key) or an (r, g, b) colour, over [0, 1)^2."""
    out = []
    for y in range(height):
        row = []
        for x in range(width):
            colours = []
            for sy in range(SCALE):
                for sx in range(SCALE):
                    c = shade((x * SCALE + sx + 0.5) / (width * SCALE), (y * SCALE + sy + 0.5) / (height * SCALE))
                    if c is not None:
                        colours.append(c)
            if len(colours) * 2 < SCALE * SCALE:
                row.append(KEY)
                continue
            mean = tuple(sum(c[i] for c in colours) // len(colours) for i in range(3))
            if mean in (KEY, (128, 0, 128)):
                mean = (mean[0] - 1, mean[1], mean[2] - 1)
            row.append(mean)
        out.append(row)
    return out


def ship_bracket(u, v):
    # Four cyan corner brackets around a selected ship.
    for cu, cv in ((0.06, 0.06), (0.94, 0.06), (0.06, 0.94), (0.94, 0.94)):
        du, dv = abs(u - cu), abs(v - cv)
        if (du < 0.05 and dv < 0.3) or (dv < 0.05 and du < 0.3):
            return CYAN if du < 0.03 or dv < 0.03 else OUTLINE
    return None


KEYED = [
    ("Misc/ShipBracket.bmp", 32, 32, ship_bracket),
]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    old = None
    if os.path.exists(path):
        with open(path, "rb") as f:
            old = f.read()
    if old != data:
        with open(path, "wb") as f:
            f.write(data)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for name, w, h, shade in KEYED:
        write(os.path.join(sys.argv[1], name), bmp(w, h, keyed(w, h, shade)))


if __name__ == "__main__":
    main()
