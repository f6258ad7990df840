#!/usr/bin/env python3
"""Draws the effect pictures of the battlefield: the spark of hits ("Misc/Part.bmp") and the
wreck shown for a destroyed component ("Components/Destroyed.bmp").

usage: make-effect-art.py OUT_DIR

Each picture is drawn at four times its size and reduced so that every pixel is either the
magenta key or fully opaque: no colour blends toward the key. Written as 24-bit BMP files,
only when their bytes change.
"""
import math
import os
import sys

from artbmp import bmp

KEY = (255, 0, 255)
SCALE = 4


def reduce(size, shade):
    """shade(u, v) -> (r, g, b, coverage) over [0, 1)^2 at the large size; a reduced pixel is
    opaque when at least half of its samples are covered, and takes their mean colour."""
    big = size * SCALE
    out = []
    for y in range(size):
        row = []
        for x in range(size):
            covered, total = [], SCALE * SCALE
            for sy in range(SCALE):
                for sx in range(SCALE):
                    u = (x * SCALE + sx + 0.5) / big
                    v = (y * SCALE + sy + 0.5) / big
                    r, g, b, a = shade(u, v)
                    if a:
                        covered.append((r, g, b))
            if len(covered) * 2 >= total:
                mean = tuple(int(sum(c[i] for c in covered) / len(covered)) for i in range(3))
                # A colour equal to a key is nudged off it.
                if mean in (KEY, (128, 0, 128)):
                    mean = (mean[0] - 1, mean[1], mean[2] - 1)
                row.append(mean)
            else:
                row.append(KEY)
        out.append(row)
    return out


def lerp(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def spark(u, v):
    # A bright round spark: white core to warm yellow edge, lit from the top left.
    d = math.hypot(u - 0.5, v - 0.5) / 0.5
    if d > 0.9:
        return (0, 0, 0, 0)
    light = max(0.0, min(1.0, 1.0 - d + 0.15 * ((0.5 - u) + (0.5 - v))))
    return lerp((242, 153, 74), (255, 252, 235), light) + (1,)


def destroyed(u, v):
    # A charred plate with a dark outline and orange cracks.
    if not (0.08 < u < 0.92 and 0.08 < v < 0.92):
        return (0, 0, 0, 0)
    if not (0.12 < u < 0.88 and 0.12 < v < 0.88):
        return (20, 24, 32, 1)
    for (x0, y0, x1, y1) in ((0.2, 0.25, 0.7, 0.8), (0.7, 0.2, 0.35, 0.6), (0.45, 0.5, 0.85, 0.7)):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy)))
        if math.hypot(u - (x0 + t * dx), v - (y0 + t * dy)) < 0.03:
            return (242, 153, 74, 1)
    shade = 0.5 + 0.5 * ((1.0 - u) + (1.0 - v)) / 2.0
    return lerp((30, 39, 56), (70, 80, 98), shade) + (1,)


PICTURES = [
    ("Misc/Part.bmp", 16, spark),
    ("Components/Destroyed.bmp", 32, destroyed),
]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for name, size, shade in PICTURES:
        path = os.path.join(sys.argv[1], name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = bmp(size, size, reduce(size, shade))
        old = None
        if os.path.exists(path):
            with open(path, "rb") as f:
                old = f.read()
        if old != data:
            with open(path, "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
