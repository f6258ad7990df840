#!/usr/bin/env python3
"""A ship brought to rest against a spawn gate is given a new course by a press and a move.

A Capture the Pod mission of one GREEN Fighter flying straight at RED's spawn gate (a RED
ship far off keeps the match open) is started solo with the Fighter's squad, and the Fighter
is selected (the test finds it by the scanner ring drawn round the selected ship). A turn or
two later the Fighter lies against the gate, stopped dead, its destination under its own picture:
the turn leaves such a ship a speed of 1 along its facing, and judged by its turn rate from
that facing it could only be sent on into the gate. A press on the Fighter, moved up while
held and released there, drags its destination up to where it was dropped. The gate's touch
puts the ship adrift for the turn after ADVANCE (the world's rule for a spawn), which leaves it
at rest beside the gate; there the same press and move drag its destination again, and after
ADVANCE the Fighter has flown to where it was dropped.

The game folder is linked into a scratch folder and started from there under an X server of
its own; xdotool sends real pointer and key events. The mission is built into the scratch
folder with vqmission. Screenshots are kept in the folder given by --shots (PPM).

usage: ship_at_rest_e2e.py GAME_FOLDER --vqmission VQMISSION [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 145 seconds on an idle machine
(its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (Failure, is_battlefield, is_planning, is_squad_picker, is_wait_room, marker,
                        next_turn_planned, planned, play_built_mission, scan_ring, solo_wait_room_with_first_mission)

AT_THE_GATE = {
    "gameType": "Capture the Pod",
    "squads": [{"position": [540, -150], "facing": [1, 0], "ships": 1, "types": ["Fighter"], "team": "GREEN", "id": "G"},
               {"position": [-400, 400], "facing": [1, 0], "ships": 1, "types": ["Fighter"], "team": "RED", "id": "R"}],
    "pods": [
        {"position": [-600, 0], "spawns": [{"position": [-600, -150], "facing": [1, 0]},
                                           {"position": [-600, 150], "facing": [1, 0]}]},
        {"position": [600, 0], "spawns": [{"position": [600, -150], "facing": [-1, 0]},
                                          {"position": [600, 150], "facing": [-1, 0]}]}],
}

# Where the Fighter is looked for: round the middle of the screen, where the camera opened on
# its squad, clear of the HUD.
FIELD = (280, 180, 560, 420)
# How far up the destination is dragged: within a Fighter's reach from rest.
LIFT = 56


def main():
    return play_built_mission("AAtTheGate", AT_THE_GATE, run,
                              "a ship at rest by a gate took a new course by a press and a move", 140.0)


def ship_at(s):
    """The Fighter's centre, or None: the middle of the scanner ring that only the selected
    ship draws round itself (its GREEN markings share their colour with the trail it leaves)."""
    ring = scan_ring(s)
    if ring is None:
        return None
    x0, y0, x1, y1 = FIELD
    x, y = round(ring[0]), round(ring[1])
    return (x, y) if x0 <= x < x1 and y0 <= y < y1 else None


def drag_up(game, at, what, aside=0):
    """A press on the ship, moved up (and `aside` pixels across) while held and released LIFT
    pixels above it: the destination marker must lie where it was dropped."""
    x, y = at
    game.screen.drag([(x, y)] + [(x + aside * k // 8, y - LIFT * k // 8) for k in range(1, 9)], hold=0.15, step=0.06)
    planned(game, what, ship_at)
    x += aside
    dropped = marker(game.screen, x - 24, y - LIFT - 20, x + 24, y - LIFT + 20)
    if abs(dropped[0] - x) > 6 or abs(dropped[1] - (y - LIFT)) > 6:
        raise Failure("%s: the marker is at %s, dropped at %s" % (what, dropped, (x, y - LIFT)))
    return dropped


def still(a, b):
    """The ship stayed where it was over a turn; at rest, its destination lies under its
    picture, hidden by it."""
    return abs(a[0] - b[0]) <= 6 and abs(a[1] - b[1]) <= 6


def run(game):
    screen = game.screen
    solo_wait_room_with_first_mission(game, "the gate mission")
    game.click_until(655, 250, "squad picker", is_squad_picker)  # the minimap
    # The picker shows the field at 0.3 of a unit a pixel round (500, 300): GREEN's squad.
    game.click_until(500 + round(0.3 * 540), 300 + round(0.3 * -150), "the Fighter's squad taken", is_wait_room)
    screen.click(590, 310)  # Start Game
    game.until("battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)
    # The camera opened on the squad: the Fighter lies in the middle of the screen, where a
    # click selects it and leaves its plan.
    game.click_until(400, 300, "the Fighter selected", lambda s: is_battlefield(s) and is_planning(s)
                     and ship_at(s) is not None)
    planned(game, "the first turn", ship_at)

    # The first turns fly the Fighter into the gate, where it stops dead by the fourth.
    for turn in (2, 3):
        next_turn_planned(game, "turn %d" % turn, ship_at)
    before = ship_at(screen)
    turn = 4
    at_gate = next_turn_planned(game, "turn %d" % turn, ship_at)
    if not still(before, at_gate):
        raise Failure("the Fighter is not at rest against the gate: at %s, then %s" % (before, at_gate))
    drag_up(game, at_gate, "dragged from against the gate")

    # The gate's touch sets it adrift for this turn: it comes to rest beside the gate.
    beside = next_turn_planned(game, "turn %d" % (turn + 1), ship_at)
    if still(at_gate, beside):
        raise Failure("the ship stayed against the gate at %s" % (beside,))
    # Up and away from the gate: the ship still faces it, and a path that sets off that way
    # before it turns may brush the gate again and leave the ship adrift once more.
    dropped = drag_up(game, beside, "dragged from beside the gate", aside=-40)
    there = next_turn_planned(game, "turn %d" % (turn + 2), ship_at)
    if abs(there[0] - dropped[0]) > 8 or abs(there[1] - dropped[1]) > 8:
        raise Failure("the ship is at %s after the turn; its destination was dropped at %s" % (there, dropped))


if __name__ == "__main__":
    sys.exit(main())
