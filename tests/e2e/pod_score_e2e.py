#!/usr/bin/env python3
"""A player takes the rival's pod with the pointer and scores with it at home.

A Capture the Pod mission made for the test is loaded in the solo wait room, its GREEN squad
(one Fighter, flying west) taken in the squad picker, and started. The red base lies just
ahead of the ship and to its left, the green base beyond it; the only RED ship is penned in a
far corner behind barriers that stop ships and missiles, so nothing but the player's plan
decides where the pod goes. Left alone, the ship's path misses both bases.

Each turn the ship's destination marker is pressed and dragged toward the goal (the red pod,
then the green base) and ADVANCE is pressed, until the red pod has left its base and come back
to it (a score sends it home). The view stays where the game opened it, on the ship, so the
field's points sit at fixed places on the screen; the ship is followed from turn to turn by
the end of its own path. Before ADVANCE the ring round the goal must show that the plan
touches it. The game is then quit from the statistics screen, and its console log must hold
the player's capture and then his score.

The game folder is linked into a scratch folder and started from there under an X server of
its own; xdotool sends real pointer and key events. The mission is built into the scratch
folder with vqmission. Screenshots are kept in the folder given by --shots (PPM).

usage: pod_score_e2e.py GAME_FOLDER --vqmission VQMISSION [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 170 seconds on an idle machine
(its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import math
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (PATIENCE, Failure, carrying, farthest_on_path, is_battlefield, is_menu, is_planning, is_squad_picker, is_statistics, is_wait_room,
                        new_turn_shown, play_built_mission, press_advance, remaining, scan_ring,
                        solo_wait_room_with_first_mission, turn_number)

# World points; the ship starts at the origin, where the view opens (the screen's centre).
RED_POD = (-70, 50)
GREEN_BASE = (-230, 60)
POD_RACE = {
    "gameType": "Capture the Pod",
    "squads": [
        {"position": [0, 0], "facing": [-1, 0], "ships": 1, "types": ["Fighter"], "team": "GREEN", "id": "RUNNER"},
        {"position": [850, 850], "facing": [0, 1], "ships": 1, "types": ["Fighter"], "team": "RED", "id": "PENNED"},
    ],
    # The first base is GREEN's, the second RED's.
    "pods": [
        {"position": list(GREEN_BASE), "spawns": [{"position": [-250, -150], "facing": [0, -1]}]},
        {"position": list(RED_POD), "spawns": [{"position": [850, 720], "facing": [0, 1]}]},
    ],
    "asteroidFields": [{"position": [-800, -800], "radius": 60}],
    "barriers": [
        {"from": [700, 650], "to": [995, 650]},
        {"from": [700, 650], "to": [700, 995]},
    ],
}

# How near the Fighter's centre (its body's radius 7.5) comes to take the pod (its radius 3.5)
# and to score at a base (34): the radii of the rings the planning view draws round them.
TAKE_RING = 11
SCORE_RING = 41
PARKED = (400, 596)
# Where the pointer may drag on the field: clear of the skills panel, the ship panels and the clock.
FIELD = (12, 70, 640, 484)
TURNS = 8


def main():
    return play_built_mission("APodRace", POD_RACE, run,
                              "the player took the red pod with the pointer and scored with it at home", 165.0)


def screen_point(world):
    return 400 + world[0], 300 + world[1]


# ---- What the screen shows ----

def green_row(s):
    """The player's row in the wait room's list in GREEN: the runner's squad is his."""
    return sum(1 for y in range(190, 205) for x in range(30, 240)
               if s.pixel(x, y)[1] > 150 and s.pixel(x, y)[0] < 90 and s.pixel(x, y)[2] < 90) > 100


def pod_at_home(s):
    """The red pod lies on its base: its bright red disc and the ring round it fill the base's
    middle (the base alone is a darker red there, half as much of it bright)."""
    cx, cy = screen_point(RED_POD)
    return sum(1 for y in range(cy - 12, cy + 13) for x in range(cx - 12, cx + 13)
               if s.pixel(x, y)[0] > 150 and s.pixel(x, y)[1] < 90 and s.pixel(x, y)[2] < 90) > 280


def white(p):
    return min(p) > 190


def path_end(s, ship):
    """The far end of the white path that leaves the ship: its destination marker."""
    best = farthest_on_path(s, ship, (0, FIELD[1] - 30, FIELD[2] + 4, FIELD[3] + 4))
    if best is None or best[0] < 24:
        raise Failure("no path leaves the ship at %s" % (ship,))
    # The marker is a ring 16 pixels across: its centre lies 8 pixels back from the far end.
    d, (x, y) = best
    return x - (x - ship[0]) * 8.0 / d, y - (y - ship[1]) * 8.0 / d


def ring_touched(s, centre, radius):
    """The ring round a pod (or a carrier's base) turns white once the ship's plan comes within
    its radius, how near the ship's centre must come to take the pod (or score): white pixels
    all round it."""
    cx, cy = screen_point(centre)
    n = 0
    for k in range(180):
        a = math.radians(2 * k)
        for r in (radius - 1, radius, radius + 1):
            x, y = int(round(cx + r * math.cos(a))), int(round(cy + r * math.sin(a)))
            if white(s.pixel(x, y)):
                n += 1
                break
    return n > 90


def no_fight(s):
    """The start's "Fight!" (white going to the team's colour) gone from beside the ship."""
    return not any(s.pixel(x, y)[1] > s.pixel(x, y)[0] + 30 for y in range(280, 320)
                   for x in list(range(320, 348)) + list(range(428, 480)))


def parked(s):
    """The pointer drawn where it was parked, off the field."""
    x, y = PARKED
    return sum(1 for j in range(y, 600) for i in range(x, x + 8) if max(s.pixel(i, j)) > 150) >= 4


# ---- The player's moves ----

def planning(game, what, first=False):
    game.screen.move(*PARKED)
    game.until(what, lambda s: is_battlefield(s) and is_planning(s) and parked(s) and (not first or no_fight(s)))
    return game.screen


def drag_toward(game, marker, goal):
    """A press on the marker, moved in steps toward the goal while held, released there: the
    game keeps the destination within what the ship can reach this turn."""
    gx, gy = screen_point(goal)
    steps = 10
    points = [(int(round(marker[0])), int(round(marker[1])))]
    for k in range(1, steps + 1):
        x = marker[0] + (gx - marker[0]) * k / steps
        y = marker[1] + (gy - marker[1]) * k / steps
        points.append((int(round(min(max(x, FIELD[0]), FIELD[2]))), int(round(min(max(y, FIELD[1]), FIELD[3])))))
    game.screen.drag(points, hold=0.15, step=0.06, park=PARKED)


def run(game):
    screen = game.screen
    solo_wait_room_with_first_mission(game, "the pod race")
    # The runner's squad, at the middle of the field (the picker draws it round (500, 300)).
    game.click_until(655, 250, "squad picker", is_squad_picker)  # the minimap
    game.click_until(500, 300, "the runner's squad taken", lambda s: is_wait_room(s) and green_row(s))
    screen.click(590, 310)  # Start Game
    game.until("battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)
    s = planning(game, "the first turn", first=True)
    if not pod_at_home(s):
        raise Failure("the red pod is not on its base at the start")

    # The ship is at the view's centre until it is selected; then at its scanner ring's.
    ship = (400.0, 300.0)
    captured = scored = False
    shown = []
    for turn in range(1, TURNS + 1):
        goal, ring = (GREEN_BASE, SCORE_RING) if captured else (RED_POD, TAKE_RING)
        what = "green base" if captured else "red pod"
        ship = scan_ring(s) or ship
        if turn == 1 or not ring_touched(s, goal, ring):
            drag_toward(game, path_end(s, ship), goal)
            s = planning(game, "turn %d planned" % turn)
        # The pod is near enough to be taken in the first turn; the way home may take more.
        touched = ring_touched(s, goal, ring)
        if turn == 1 and not touched:
            raise Failure("the first turn's plan does not reach the red pod")
        print("turn %d: the plan %s the %s" % (turn, "reaches" if touched else "heads for", what), flush=True)
        shown.append(turn_number(s))
        press_advance(screen)
        game.until("turn %d played" % turn, new_turn_shown(shown), timeout=60)
        s = planning(game, "turn %d" % (turn + 1))
        if not captured and carrying(s) and not pod_at_home(s):
            captured = True
            print("turn %d: the red pod was taken" % turn, flush=True)
        elif captured and not carrying(s) and pod_at_home(s):
            scored = True
            print("turn %d: the red pod is home again" % turn, flush=True)
            break
        elif touched:
            raise Failure("turn %d: the plan reached the %s, and the pod %s" %
                          (turn, what, "is still carried" if captured else "was not taken"))
    if not scored:
        raise Failure("no score after %d turns (the pod %s)" % (TURNS, "taken" if captured else "never taken"))

    # Out of the match and the game quit, which writes out its console log.
    screen.key("Escape")
    game.until("statistics", is_statistics, timeout=30)
    game.click_until(750, 16, "wait room again", is_wait_room)  # Waiting Room
    game.click_until(740, 570, "main menu again", is_menu)  # Disconnect
    screen.click(400, 510)  # Quit
    end = time.monotonic() + min(30.0 * PATIENCE, remaining())
    while game.proc.poll() is None and time.monotonic() < end:
        time.sleep(0.2)
    if game.proc.poll() is None:
        raise Failure("the game did not quit")
    lines = [l.strip() for l in console_lines(game)]
    taken = [i for i, l in enumerate(lines) if l == "Player : captured the Red Pod!"]
    home = [i for i, l in enumerate(lines) if l == "Player : scored with the Red Pod!"]
    if len(taken) != 1 or len(home) != 1 or home[0] < taken[0]:
        raise Failure("the console log does not hold one capture and then one score of the player's:\n" +
                      "\n".join(l for l in lines if "Pod" in l))


def console_lines(game):
    try:
        with open(os.path.join(game.work, "Console.txt"), encoding="utf-8", errors="replace") as f:
            return f.read().splitlines()
    except OSError:
        return []


if __name__ == "__main__":
    sys.exit(main())
