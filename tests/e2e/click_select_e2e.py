#!/usr/bin/env python3
"""A click selects a ship and leaves its plan; a press moved on from the marker drags it.

A mission of one GREEN Fighter alone at the middle of the field, flying west (a RED ship far
off keeps the match open), is loaded in the solo wait room, its squad taken in the squad
picker, and started: the camera opens on
the ship at the screen's centre, its destination marker some way to its left. A left click
on the ship's centre (where its own planned path starts) selects it: the ship panel shows it,
and the marker stays where it was. After ADVANCE the ship has flown to that marker. Then a
press on the new marker, moved down while held and released there, drags the destination:
the marker moves down, and after ADVANCE the ship has flown down to where it was dropped.

The game folder is linked into a scratch folder and started from there under an X server of
its own; xdotool sends real pointer and key events. The mission is built into the scratch
folder with vqmission. Screenshots are kept in the folder given by --shots (PPM).

usage: click_select_e2e.py GAME_FOLDER --vqmission VQMISSION [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 140 seconds on an idle machine
(its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (Failure, is_battlefield, is_planning, is_squad_picker, is_wait_room, marker, new_turn_shown,
                        play_built_mission, press_advance, solo_wait_room_with_first_mission, turn_number)

LONE_SHIP = {
    "gameType": "Last Man Standing",
    "squads": [{"position": [0, 0], "facing": [-1, 0], "ships": 1, "types": ["Fighter"], "team": "GREEN", "id": "LONE"},
               {"position": [700, 800], "facing": [0, 1], "ships": 1, "team": "RED", "id": "FAR"}],
    "asteroidFields": [{"position": [-800, -800], "radius": 60}],
}

# Where the pointer waits between actions: on the chat box, off the field.
PARKED = (400, 596)
# The band of the field the ship flies along (it flies west from the centre), clear of the
# HUD; the drag takes it down a little.
FIELD = (40, 250, 640, 350)


def main():
    return play_built_mission("ALoneShip", LONE_SHIP, run,
                              "a click selected the ship and left its plan; a drag from the marker moved it", 135.0)


def green_row(s):
    """The player's row in the wait room's list in GREEN: the lone ship's squad is held."""
    return sum(1 for y in range(190, 205) for x in range(30, 240)
               if s.pixel(x, y)[1] > 150 and s.pixel(x, y)[0] < 90 and s.pixel(x, y)[2] < 90) > 100


def selected(s):
    """The ship panel shows a ship: its picture at the portrait, where the panel is slate."""
    return sum(1 for y in range(525, 562) for x in range(40, 75) if max(s.pixel(x, y)) > 150) > 100


def ship_at(s):
    """Where the ship's GREEN markings lie in the band: the middle one of their columns and of
    their rows, or None without them."""
    x0, y0, x1, y1 = FIELD
    green = [(x, y) for y in range(y0, y1) for x in range(x0, x1)
             if s.pixel(x, y)[1] > 150 and s.pixel(x, y)[0] < 110 and s.pixel(x, y)[2] < 110]
    if len(green) < 10:
        return None
    xs, ys = sorted(p[0] for p in green), sorted(p[1] for p in green)
    return xs[len(xs) // 2], ys[len(ys) // 2]


def no_fight(s):
    """The start's "Fight!" (white going to the team's colour) gone from beside the ship."""
    return not any(s.pixel(x, y)[1] > s.pixel(x, y)[0] + 30 for y in range(280, 320)
                   for x in list(range(320, 348)) + list(range(428, 480)))


def parked(s):
    """The game draws its pointer where it was parked: no tooltip of what lay under it on the
    field, and the pointer itself off the field."""
    x, y = PARKED
    return sum(1 for j in range(y, 600) for i in range(x, x + 8) if max(s.pixel(i, j)) > 150) >= 4


def planning(game, what, first=False):
    """The field while the turn is planned, with the pointer parked off it and, on the first
    turn, the start's "Fight!" gone. The ship's place."""
    game.screen.move(*PARKED)
    game.until(what, lambda s: is_battlefield(s) and is_planning(s) and parked(s) and (not first or no_fight(s))
               and ship_at(s) is not None)
    return game.screen, ship_at(game.screen)


def drag(screen, x0, y0, x1, y1, steps=8):
    """A left press at (x0, y0), moved in steps to (x1, y1) while held, released there."""
    screen.drag([(x0, y0)] + [(x0 + (x1 - x0) * k // steps, y0 + (y1 - y0) * k // steps) for k in range(1, steps + 1)],
                hold=0.15, step=0.06)


def next_turn(game, what):
    first = turn_number(game.screen)
    press_advance(game.screen)
    game.until(what, new_turn_shown([first]), timeout=40)


def run(game):
    screen = game.screen
    # The lone ship, first in the mission browser.
    solo_wait_room_with_first_mission(game, "the lone ship")
    # The lone ship's squad (at the middle of the field) from the squad picker.
    game.click_until(655, 250, "squad picker", is_squad_picker)  # the minimap
    game.click_until(500, 300, "the lone ship's squad taken", lambda s: is_wait_room(s) and green_row(s))
    screen.click(590, 310)  # Start Game
    game.until("battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)

    s, start = planning(game, "the first turn", first=True)
    if selected(s):
        raise Failure("a ship is selected before any click")
    if abs(start[0] - 400) > 12:
        raise Failure("the ship is at x %d, not at the screen's centre" % start[0])
    planned = marker(s, 60, 285, 390, 316)

    # A click on the ship's centre, where its path starts.
    game.click_until(400, 300, "the ship selected by a click", selected)
    s, before = planning(game, "the ship selected")
    after_click = marker(s, 60, 285, 390, 316)
    if abs(after_click[0] - planned[0]) > 1 or abs(after_click[1] - planned[1]) > 1:
        raise Failure("the click moved the destination from %s to %s" % (planned, after_click))
    next_turn(game, "turn 2")
    s, here = planning(game, "turn 2 planned")
    flown = here[0] - before[0]
    if abs(flown - (planned[0] - 400)) > 8:
        raise Failure("the ship flew %d pixels; its plan was %d" % (flown, planned[0] - 400))

    # A press on the new marker, moved down while held: the destination follows.
    target = marker(s, 40, 285, here[0] - 18, 316)
    drag(screen, target[0], target[1], target[0], target[1] + 24)
    s, _ = planning(game, "the destination dragged")
    dropped = marker(s, target[0] - 40, 285, min(target[0] + 40, here[0] - 18), 340)
    if dropped[1] - target[1] < 5:
        raise Failure("the drag left the marker at %s (it was at %s)" % (dropped, target))
    next_turn(game, "turn 3")
    s, there = planning(game, "turn 3 planned")
    if there[1] - here[1] < 4:
        raise Failure("the ship flew to y %d from %d; it was dragged down to %d" % (there[1], here[1], dropped[1]))

if __name__ == "__main__":
    sys.exit(main())
