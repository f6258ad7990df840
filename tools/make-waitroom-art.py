#!/usr/bin/env python3
"""Draws the wait room's small pictures: the four player-state icons ("Misc/Player_WaitRoom.bmp",
"Misc/Player_Ready.bmp", "Misc/Player_InGame.bmp", "Misc/Player_StatsView.bmp"), the ship
scroller's arrow ("Misc/ShipArrow.bmp", pointing right), the player list's scroll arrow
("Misc/ScrollArrow.bmp", pointing up).

usage: make-waitroom-art.py OUT_DIR

Each picture is drawn at four times its size and reduced so that every pixel is either the
magenta key or fully opaque. Written as 24-bit BMP files, only when their bytes change.
"""
import math
import os
import sys

from artbmp import bmp

KEY = (255, 0, 255)
SCALE = 4
OUTLINE = (20, 26, 38)
SLATE = (44, 58, 82)
CYAN = (63, 193, 232)
ORANGE = (242, 153, 74)
WHITE = (232, 238, 245)
GREEN = (90, 200, 110)


def reduce(width, height, shade):
    """shade(u, v) -> (r, g, b, coverage) over [0, 1)^2; a pixel is opaque when at least half
    of its samples are covered, and takes their mean colour."""
    out = []
    for y in range(height):
        row = []
        for x in range(width):
            covered = []
            for sy in range(SCALE):
                for sx in range(SCALE):
                    r, g, b, a = shade((x * SCALE + sx + 0.5) / (width * SCALE), (y * SCALE + sy + 0.5) / (height * SCALE))
                    if a:
                        covered.append((r, g, b))
            if len(covered) * 2 >= SCALE * SCALE:
                mean = tuple(int(sum(c[i] for c in covered) / len(covered)) for i in range(3))
                if mean in (KEY, (128, 0, 128)):
                    mean = (mean[0] - 1, mean[1], mean[2] - 1)
                row.append(mean)
            else:
                row.append(KEY)
        out.append(row)
    return out


def lerp(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def lit(colour, u, v):
    # The soft gradient of the game's art: lighter toward the top left.
    return lerp(colour, WHITE, 0.35 * (1.0 - (u + v) / 2.0))


def disc(colour, mark):
    """A round badge with an outline and a mark(u, v) drawn in off-white."""
    def shade(u, v):
        d = math.hypot(u - 0.5, v - 0.5) / 0.5
        if d > 0.95:
            return (0, 0, 0, 0)
        if d > 0.78:
            return OUTLINE + (1,)
        if mark(u, v):
            return WHITE + (1,)
        return lit(colour, u, v) + (1,)
    return shade


def hourglass(u, v):
    w = abs(v - 0.5) * 0.9
    return 0.3 < v < 0.7 and abs(u - 0.5) < w + 0.02 and abs(v - 0.5) > 0.04 or abs(v - 0.3) < 0.04 and 0.3 < u < 0.7 \
        or abs(v - 0.7) < 0.04 and 0.3 < u < 0.7


def tick(u, v):
    def near(x0, y0, x1, y1):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((u - x0) * dx + (v - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(u - (x0 + t * dx), v - (y0 + t * dy)) < 0.07
    return near(0.3, 0.52, 0.45, 0.67) or near(0.45, 0.67, 0.72, 0.35)


def crossed(u, v):
    return (abs((u - 0.5) - (v - 0.5)) < 0.08 or abs((u - 0.5) + (v - 0.5)) < 0.08) and math.hypot(u - 0.5, v - 0.5) < 0.3


def bars(u, v):
    for i, h in enumerate((0.2, 0.32, 0.26)):
        x = 0.3 + i * 0.15
        if abs(u - x) < 0.05 and 0.68 - h < v < 0.68:
            return True
    return False


def arrow_right(u, v):
    # A cyan chevron pointing right, outlined.
    d = 0.42 - abs(v - 0.5) * 0.8
    inside = 0.2 < u < 0.2 + d * 1.6 + 0.1 and abs(v - 0.5) < 0.42
    core = 0.25 < u < 0.2 + d * 1.6 and abs(v - 0.5) < 0.36
    if core:
        return lit(CYAN, u, v) + (1,)
    if inside:
        return OUTLINE + (1,)
    return (0, 0, 0, 0)


def arrow_up(u, v):
    r, g, b, a = arrow_right(1.0 - v, u)
    return (r, g, b, a)


PICTURES = [
    ("Misc/Player_WaitRoom.bmp", 16, 16, disc(SLATE, hourglass)),
    ("Misc/Player_Ready.bmp", 16, 16, disc(GREEN, tick)),
    ("Misc/Player_InGame.bmp", 16, 16, disc(ORANGE, crossed)),
    ("Misc/Player_StatsView.bmp", 16, 16, disc(CYAN, bars)),
    ("Misc/ShipArrow.bmp", 16, 32, arrow_right),
    ("Misc/ScrollArrow.bmp", 16, 16, arrow_up),
]


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    for name, width, height, shade in PICTURES:
        path = os.path.join(sys.argv[1], name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        data = bmp(width, height, reduce(width, height, shade))
        old = None
        if os.path.exists(path):
            with open(path, "rb") as f:
                old = f.read()
        if old != data:
            with open(path, "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
