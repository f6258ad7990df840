#!/usr/bin/env python3
"""Draws the map-feature pictures that the mission editor and the battlefield share: the ship
bracket, the random-ship icon, the capture-the-pod base, its border, the spawn point with its
team mask and glow, and the five barrier strips.

usage: make-editor-art.py OUT_DIR

Keyed pictures are drawn at four times their size and reduced so that every pixel is either
the magenta key, exactly the dark-magenta mask colour (the part a team colour shows through)
or an opaque colour that is neither. Glow pictures are light on black, drawn added to the map
in a team's colour, so they are averaged freely. Written as 24-bit BMP files, only when their
bytes change.
"""
import math
import os
import struct
import sys

KEY = (255, 0, 255)
MASK = (128, 0, 128)
SCALE = 4
OUTLINE = (14, 19, 28)
SLATE_LIGHT = (44, 58, 82)
SLATE_DARK = (30, 39, 56)
CYAN = (63, 193, 232)
ORANGE = (242, 153, 74)
TEXT = (232, 238, 245)
VIOLET = (150, 120, 230)


def bmp(width, height, pixels):
    row = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        line = bytearray()
        for x in range(width):
            r, g, b = pixels[y][x]
            line += bytes((b, g, r))
        line += bytes(row - len(line))
        data += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    return header + info + bytes(data)


def lerp(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def keyed(width, height, shade):
    """shade(u, v) -> None (key), "mask", or an (r, g, b) colour, over [0, 1)^2."""
    out = []
    for y in range(height):
        row = []
        for x in range(width):
            colours, masks = [], 0
            for sy in range(SCALE):
                for sx in range(SCALE):
                    s = shade((x * SCALE + sx + 0.5) / (width * SCALE), (y * SCALE + sy + 0.5) / (height * SCALE))
                    if s == "mask":
                        masks += 1
                    elif s is not None:
                        colours.append(s)
            total = SCALE * SCALE
            if (masks + len(colours)) * 2 < total:
                row.append(KEY)
            elif masks >= len(colours):
                row.append(MASK)
            else:
                mean = tuple(sum(c[i] for c in colours) // len(colours) for i in range(3))
                if mean in (KEY, MASK):
                    mean = (mean[0] - 1, mean[1], mean[2] - 1)
                row.append(mean)
        out.append(row)
    return out


def glow(width, height, shade):
    """shade(u, v) -> brightness 0..1 of a grey light on black."""
    out = []
    for y in range(height):
        row = []
        for x in range(width):
            total = 0.0
            for sy in range(SCALE):
                for sx in range(SCALE):
                    total += shade((x * SCALE + sx + 0.5) / (width * SCALE), (y * SCALE + sy + 0.5) / (height * SCALE))
            k = max(0.0, min(1.0, total / (SCALE * SCALE)))
            row.append((int(255 * k),) * 3)
        out.append(row)
    return out


def segment(u, v, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((u - ax) * dx + (v - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(u - (ax + t * dx), v - (ay + t * dy))


def inside(u, v, points):
    """Point in polygon (even-odd)."""
    hit = False
    for i in range(len(points)):
        (x0, y0), (x1, y1) = points[i], points[i - 1]
        if (y0 > v) != (y1 > v) and u < (x1 - x0) * (v - y0) / (y1 - y0) + x0:
            hit = not hit
    return hit


def lit(u, v, a, b):
    # The soft gradient of the game's look: lighter toward the top left.
    return lerp(a, b, 0.5 + 0.5 * ((u - 0.5) + (v - 0.5)))


def ship_bracket(u, v):
    # Four cyan corner brackets around a selected ship.
    for cu, cv in ((0.06, 0.06), (0.94, 0.06), (0.06, 0.94), (0.94, 0.94)):
        du, dv = abs(u - cu), abs(v - cv)
        if (du < 0.05 and dv < 0.3) or (dv < 0.05 and du < 0.3):
            return CYAN if du < 0.03 or dv < 0.03 else OUTLINE
    return None


HULL = [(0.5, 0.06), (0.8, 0.78), (0.62, 0.9), (0.5, 0.8), (0.38, 0.9), (0.2, 0.78)]


def random_ship(u, v):
    # A ship's outline, nose up, with a question mark: any design may take the slot.
    q = ((u - 0.5) / 0.36, (v - 0.56) / 0.36)
    mark = (abs(math.hypot(q[0], q[1] + 0.32) - 0.26) < 0.1 and not (q[1] > -0.32 and q[0] < 0.0)) or \
        segment(q[0], q[1], 0.0, -0.06, 0.0, 0.16) < 0.1 or math.hypot(q[0], q[1] - 0.42) < 0.11
    if not inside(u, v, HULL):
        return None
    edge = min(segment(u, v, *HULL[i - 1], *HULL[i]) for i in range(len(HULL)))
    if edge < 0.05:
        return OUTLINE
    if mark:
        return ORANGE
    return lit(u, v, SLATE_LIGHT, SLATE_DARK)


def base(u, v):
    # A landing pad: a bright rim, a dimmer deck with a cross of guide lights, lit from the top
    # left. Drawn added in the team's colour.
    d = math.hypot(u - 0.5, v - 0.5) / 0.5
    if d > 0.96:
        return 0.0
    if d > 0.84:
        return 0.95
    guide = (abs(u - 0.5) < 0.03 or abs(v - 0.5) < 0.03) and 0.2 < d < 0.72
    deck = 0.32 + 0.12 * ((0.5 - u) + (0.5 - v))
    return 0.85 if guide else (0.6 if d < 0.14 else deck)


def base_border(u, v):
    # The pad's outer ring alone, with eight notches.
    d = math.hypot(u - 0.5, v - 0.5) / 0.5
    notch = abs(math.sin(4.0 * math.atan2(v - 0.5, u - 0.5))) < 0.12
    return 1.0 if 0.86 < d < 0.97 and not notch else 0.0


SPAWN = [(0.5, 0.08), (0.86, 0.86), (0.5, 0.66), (0.14, 0.86)]
SPAWN_INNER = [(0.5, 0.3), (0.68, 0.7), (0.5, 0.6), (0.32, 0.7)]


def spawn(u, v):
    # A chevron pointing the way ships leave the spawn; its inner band takes the team colour.
    if not inside(u, v, SPAWN):
        return None
    edge = min(segment(u, v, *SPAWN[i - 1], *SPAWN[i]) for i in range(len(SPAWN)))
    if edge < 0.05:
        return OUTLINE
    if inside(u, v, SPAWN_INNER):
        return "mask"
    return lit(u, v, SLATE_LIGHT, SLATE_DARK)


def spawn_gradient(u, v):
    # A soft round glow under the spawn.
    d = math.hypot(u - 0.5, v - 0.5) / 0.5
    return max(0.0, 1.0 - d) ** 1.5


def border_norm(u, v):
    # The wall itself, across the strip (u) and repeating along it (v): a dark edge, a lit
    # slate core with a seam every tile.
    if u < 0.1 or u > 0.9:
        return OUTLINE
    if v < 0.04:
        return SLATE_DARK
    return lerp((150, 160, 176), (90, 100, 118), abs(u - 0.5) * 2.0)


def border_ship(u, v):
    # Stops ships: a chevron on the left lane.
    return CYAN if segment(u, v, 0.12, 0.3, 0.25, 0.5) < 0.05 or segment(u, v, 0.25, 0.5, 0.12, 0.7) < 0.05 else None


def border_missile(u, v):
    # Stops missiles: a dot in the middle lane.
    return ORANGE if math.hypot(u - 0.5, v - 0.5) < 0.1 else None


def border_phased(u, v):
    # Stops phased objects: a dash on the right lane.
    return VIOLET if abs(u - 0.8) < 0.05 and 0.25 < v < 0.75 else None


def border_team(u, v):
    # Lets one team through: two light rails, tinted with that team's colour when drawn.
    return TEXT if 0.2 < u < 0.28 or 0.72 < u < 0.8 else None


KEYED = [
    ("Misc/ShipBracket.bmp", 32, 32, ship_bracket),
    ("Ships/Random.bmp", 32, 32, random_ship),
    ("Misc/Spawn.bmp", 32, 32, spawn),
    ("Barriers/BorderNorm.bmp", 32, 32, border_norm),
    ("Barriers/BorderShip.bmp", 32, 32, border_ship),
    ("Barriers/BorderMissile.bmp", 32, 32, border_missile),
    ("Barriers/BorderPhased.bmp", 32, 32, border_phased),
    ("Barriers/BorderTeam.bmp", 32, 32, border_team),
]

GLOW = [
    ("Misc/Base.bmp", 128, 128, base),
    ("Misc/BaseBorder.bmp", 128, 128, base_border),
    ("Misc/SpawnGradient.bmp", 32, 32, spawn_gradient),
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
    for name, w, h, shade in GLOW:
        write(os.path.join(sys.argv[1], name), bmp(w, h, glow(w, h, shade)))


if __name__ == "__main__":
    main()
