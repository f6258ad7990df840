#!/usr/bin/env python3
"""What the HUD reads out is drawn whole over the field, barriers included, and the minimap's
outline of the view stays inside the minimap.

A shipped mission (its source from content/missions, built by vqmission first in the mission
browser) is started solo with the squad named on the command line. The camera opens on the
squad in a corner of the field, where the field's border barrier runs along the top of the
screen, under the player's level, experience and money and under the clock, the turn and
"Sandbox" (a scripted mission is a sandbox: the clock stands at its limit). The bright pixels
of each of those readouts are taken there, and again once a press on the minimap has moved
the view away from the border: the same pixels both times, and enough of them to be the text, means
that the readout was drawn whole and nothing of the barrier showed through it. A point of the
border is checked to lie on screen beside the readouts in the first shot.

The mission's briefing (event text at the left, under the top plates) is read the same way,
with F2 held so that it shows at full strength whenever the shot comes: a press on the minimap
first brings the border under its rows (the border shows beside them), and each row's text on
its ground is compared with the same row over the open field.

Then the view is sent to each corner of the field by a press at that corner of the minimap:
no white pixel of the outline lies around the minimap, and the outline shows inside it.

The game folder is linked into a scratch folder and started from there under an X server of
its own; xdotool sends real pointer and key events. Screenshots are kept in the folder given
by --shots (PPM).

usage: hud_over_field_e2e.py GAME_FOLDER --vqmission VQMISSION --mission SOURCE.json
                             --squad X,Y [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 100 seconds on an idle machine
(its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import json
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (CLOCK, MINIMAP, PARKED, Failure, Game, bright_set, build_mission, clock_standing,
                        is_battlefield, is_planning, is_squad_picker, is_wait_room, play_one_game,
                        solo_wait_room_with_first_mission, start_run)

# The readouts at the top of the screen (content/gui/VQDefault.txt): the level and the
# experience bar, the money at PLAYERSTRING's right end, the clock, the turn, the mode.
READOUTS = {
    "level": (10, 2, 120, 22),
    "money": (180, 2, 254, 22),
    "clock": CLOCK,
    "turn": (346, 27, 454, 40),
    "mode": (346, 53, 454, 68),
}
# (The turn's event lines stand below the plates, from y 76 on, clear of these boxes.)
# The least of each readout's bright pixels that is text: "Lvl: 1", "$0", the clock's
# digits in the big font, the turn's number, "Sandbox".
LEAST = {"level": 15, "money": 6, "clock": 40, "turn": 4, "mode": 25}
ADVANCE = (684, 430, 761, 447)


def border_beside(s):
    """The border barrier's magenta edges between the player's readouts and the clock."""
    return sum(1 for y in range(0, 44) for x in range(262, 340)
               if s.pixel(x, y)[0] > 180 and s.pixel(x, y)[2] > 180 and s.pixel(x, y)[1] < 90)


def white(p):
    return min(p) >= 235


def view_at_corner(right, bottom):
    """What the main view shows (world x0, y0, x1, y1) once a press at that corner of the
    minimap has sent it there: 800 by 600 units, kept within 200 units past the field."""
    x0 = 400.0 if right else -1200.0
    y0 = 600.0 if bottom else -1200.0
    return x0, y0, x0 + 800.0, y0 + 600.0


def outline_lines(view):
    """The points of the lines an outline of `view` not cut to the minimap would draw."""
    mx0, my0, mx1, my1 = MINIMAP
    scale = (mx1 - mx0) / 2000.0
    x0, y0, x1, y1 = [round(m + (v + 1000.0) * scale) for m, v in zip((mx0, my0, mx0, my0), view)]
    points = set()
    for x in range(x0, x1 + 1):
        points.update({(x, y0), (x, y1)})
    for y in range(y0, y1 + 1):
        points.update({(x0, y), (x1, y)})
    return points


def outline_at(s, view):
    """The white pixels of the minimap on the lines of an outline of `view`, or a pixel beside
    them: the outline drawn there."""
    mx0, my0, mx1, my1 = MINIMAP
    near = {(x + dx, y + dy) for x, y in outline_lines(view) for dx in (-1, 0, 1) for dy in (-1, 0, 1)}
    return sum(1 for x, y in near if mx0 <= x < mx1 and my0 <= y < my1 and white(s.pixel(x, y)))


def outline_outside(s, view):
    """The pure white pixels on the lines an outline of `view` not cut to the minimap would
    draw, where they lie outside it (on screen, ADVANCE left out)."""
    mx0, my0, mx1, my1 = MINIMAP
    points = outline_lines(view)

    def outside(x, y):
        inside = mx0 <= x < mx1 and my0 <= y < my1
        button = ADVANCE[0] <= x < ADVANCE[2] and ADVANCE[1] <= y < ADVANCE[3]
        return 0 <= x < 800 and 0 <= y < 600 and not inside and not button

    looked = [p for p in points if outside(*p)]
    if not looked:
        raise Failure("no line of the outline would lie outside the minimap at %s" % (view,))
    return sum(1 for p in looked if s.pixel(*p) == b"\xff\xff\xff")


def minimap_point(x, y):
    """The minimap's pixel over a point of the field (2000 units across its 140 pixels)."""
    mx0, my0, mx1, _ = MINIMAP
    scale = (mx1 - mx0) / 2000.0
    return round(mx0 + (x + 1000.0) * scale), round(my0 + (y + 1000.0) * scale)


# The rows of the event lines at the left: each on a ground 20 pixels high, 22 apart from
# y 76 (game/screens/BattleViewInternal.h); the briefing fills the first, or the first two.
EVENT_ROWS = (76, 98)
# The least of a briefing row's bright pixels that is text.
LEAST_ROW = 150


def border_by_rows(s):
    """The border barrier's magenta edges in the briefing's rows, right of their grounds."""
    return sum(1 for y in range(EVENT_ROWS[0], EVENT_ROWS[-1] + 20) for x in range(400, 630)
               if s.pixel(x, y)[0] > 180 and s.pixel(x, y)[2] > 180 and s.pixel(x, y)[1] < 90)


def ground_end(s, top):
    """Where the ground of the event row from `top` ends on the right: its inner edge line
    (#3A4A66) runs along its top from past its rounded corner."""
    x = 12
    while x < 640 and all(abs(c - v) <= 24 for c, v in zip(s.pixel(x, top + 2), (58, 74, 102))):
        x += 1
    return x


def run(game, squad):
    screen = game.screen
    solo_wait_room_with_first_mission(game, "the mission")
    game.click_until(655, 250, "squad picker", is_squad_picker)  # the minimap
    # The picker shows the field 600 pixels wide at (500, 300), 0.3 of a unit a pixel.
    px, py = 500 + round(0.3 * squad[0]), 300 + round(0.3 * squad[1])
    game.click_until(px, py, "the squad taken", is_wait_room)
    screen.click(590, 310)  # Start Game
    game.until("battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)
    screen.move(*PARKED)
    standing = clock_standing()
    game.until("the clock over the border", lambda s: standing(s) and border_beside(s) > 20, timeout=20)
    over = {name: bright_set(screen, box) for name, box in READOUTS.items()}
    # The border under the briefing's rows: the view centred 797 units from the field's top
    # edge, the rows over the edge's line at 1000.
    screen.click(*minimap_point(-500, -797))
    screen.move(*PARKED)
    # F2 held: the event lines at full strength, however long ago they came (a loaded machine
    # may take longer than the briefing's ten seconds to get here).
    screen.hold("F2", lambda s: border_by_rows(s) > 20 and ground_end(s, EVENT_ROWS[0]) >= 120, game.proc, 10)
    if border_by_rows(screen) <= 20:
        raise Failure("the border never came under the briefing")
    screen.save("briefing-over-border")
    rows_over_pixels = [frozenset((x, y) for y in range(top, top + 20) for x in range(4, 640)
                                  if max(screen.pixel(x, y)) >= 120) for top in EVENT_ROWS]
    # The view centred on (-500, -520) by a press on the minimap: its top strip lies on open
    # field on both missions, away from the borders and the missions' own barriers.
    screen.click(*minimap_point(-500, -520))
    screen.move(*PARKED)
    game.until("the border gone from the top", lambda s: border_beside(s) == 0, timeout=10)
    clear = {name: bright_set(screen, box) for name, box in READOUTS.items()}
    screen.hold("F2", lambda s: border_by_rows(s) == 0 and ground_end(s, EVENT_ROWS[0]) >= 120, game.proc, 10)
    if border_by_rows(screen) != 0:
        raise Failure("the border never left the briefing's rows")
    screen.save("briefing-over-open-field")
    # The briefing's rows: those standing on a ground.
    ends = [end for end in (ground_end(screen, top) for top in EVENT_ROWS) if end >= 120]
    if not ends:
        raise Failure("the briefing stands on no ground over the open field")
    for row, end in enumerate(ends):
        box = (8, EVENT_ROWS[row] + 3, end - 2, EVENT_ROWS[row] + 17)
        clear_row = bright_set(screen, box)
        over_row = frozenset((x, y) for x, y in rows_over_pixels[row] if box[0] <= x < box[2] and box[1] <= y < box[3])
        if len(clear_row) < LEAST_ROW:
            raise Failure("briefing row %d shows %d bright pixels over the open field" % (row + 1, len(clear_row)))
        if over_row != clear_row:
            raise Failure("briefing row %d over the border differs from it over the open field in %d pixels"
                          % (row + 1, len(over_row ^ clear_row)))
    print("the briefing's rows drawn whole over the border", flush=True)
    for name in READOUTS:
        if len(clear[name]) < LEAST[name]:
            raise Failure("the %s shows %d bright pixels over the open field" % (name, len(clear[name])))
        if over[name] != clear[name]:
            raise Failure("the %s over the border differs from the %s over the open field in %d pixels (%d and %d)"
                          % (name, name, len(over[name] ^ clear[name]), len(over[name]), len(clear[name])))
    print("each readout drawn whole over the border", flush=True)

    x0, y0, x1, y1 = MINIMAP
    for name, (cx, cy) in (("top-left", (x0 + 1, y0 + 1)), ("top-right", (x1 - 1, y0 + 1)),
                           ("bottom-left", (x0 + 1, y1 - 1)), ("bottom-right", (x1 - 1, y1 - 1))):
        view = view_at_corner("right" in name, "bottom" in name)
        screen.click(cx, cy)
        screen.move(*PARKED)
        # The outline follows the press a frame or more later: it is looked at once it is
        # drawn at the corner.
        game.until("the view at the %s corner" % name, lambda s: outline_at(s, view) >= 20, timeout=10)
        screen.save("minimap-" + name)
        # An uncut outline lights 16 pixels or more there at every corner; a star on one of
        # those lines is a pixel or two.
        outside = outline_outside(screen, view)
        if outside >= 5:
            raise Failure("the outline leaves the minimap with the view at the %s corner: %d pixels" % (name, outside))
    print("the minimap's outline kept inside it at each corner", flush=True)


def main():
    args = start_run(95.0, "--vqmission", "--mission", "--squad")
    if args is None:
        return 1
    squad = [float(v) for v in args.squad.split(",")]
    with open(args.mission) as f:
        source = json.load(f)
    return play_one_game(Game(os.path.abspath(args.game_folder), args.shots), lambda game: run(game, squad),
                         "the HUD read whole over the border, the minimap's outline inside it",
                         # Named to come first in the mission browser.
                         prepare=lambda game: build_mission(args.vqmission, source, game, "AHud"))


if __name__ == "__main__":
    sys.exit(main())
