#!/usr/bin/env python3
"""A drag past a ship's reach keeps that reach in sight and says why the marker stops: once a
turn for each reason, naming the limit that holds the ship.

A Last Man Standing mission of one GREEN Fighter flying up towards a barrier (the only RED ship
penned in a far corner keeps the match open) is started solo with the Fighter's squad; its
script makes the match a sandbox (no planning clock). The Fighter is selected (found by the
scanner ring drawn round the selected ship), and each row below is a press on it, moved on and
held, then let go:

- Turn 1, its drive intact, under way: dragged far ahead, past its reach. While the button is
  held its reach's outline is drawn and the chat log gets one line; let go, the outline goes and
  the marker stands straight ahead, as far as the line says the Fighter goes. Dragged again to a
  point it reaches, it says nothing.
- After turn 1 the script injures the Fighter: its drive (the two engines that also turn it)
  destroyed, it is faster than it can slow to. Turn 2: pressed and moved, it takes no course,
  and the press says why.
- Turn 3, under way at its drive's least speed, its reach a few units ahead, within its picture:
  eight drags of 70 pixels, round it by 45 degrees from the right ahead, the last straight
  ahead. Each rings the reach round the picture while held. The first says that its damaged
  drive holds its turn to 5 degrees (not that it moves too fast: it flies 10 units at most), the
  last that it goes no further; the six between say nothing more.
- The turns fly it into the barrier until it has not moved over a turn. Held there, four drags
  of 70 pixels (right, down, left, up: the last leaves its plan pressing into the barrier): each
  rings the reach; the first says its line while held, a new turn's, and the other three nothing
  more.
- The next turn, still held there, its reach and the reason the same: eight drags, each let go
  at once as a hand drags, without resting: the first up past the barrier onto the planning
  clock, the others 100 pixels round the ship. The first drop says the same line again, the new
  turn's, and the other seven nothing more.

The game's console log, written when the game is quit, holds exactly the six lines said: one
for each reason of each turn, none more when let go or dragged again.
Screenshots are kept of each held drag.

The game folder is linked into a scratch folder and started from there under an X server of
its own; xdotool sends real pointer and key events. The mission is built into the scratch
folder with vqmission. Screenshots are kept in the folder given by --shots (PPM).

usage: drag_reach_e2e.py GAME_FOLDER --vqmission VQMISSION [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 200 seconds on an idle
machine (its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import math
import os
import re
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (PARKED, Failure, Game, build_mission, console_lines, is_battlefield, is_planning,
                        is_squad_picker, is_wait_room, next_turn_planned, planning_view, play_one_game, quit_match,
                        scan_ring, solo_wait_room_with_first_mission, start_run)

# World points; the Fighter starts at the origin, where the view opens (the screen's centre), and
# the view stays there.
AGAINST_THE_BARRIER = {
    "gameType": "Last Man Standing",
    "squads": [
        {"position": [0, 0], "facing": [0, -1], "ships": 1, "types": ["Fighter"], "team": "GREEN", "id": "G"},
        {"position": [850, 850], "facing": [0, 1], "ships": 1, "types": ["Fighter"], "team": "RED", "id": "PENNED"},
    ],
    "barriers": [
        {"from": [-120, -150], "to": [120, -150]},
        {"from": [700, 650], "to": [995, 650]},
        {"from": [700, 650], "to": [700, 995]},
    ],
    "scripts": ["ADragReach.txt"],
}
# After the first turn the Fighter's components are made a Drone Core (15 health) at the back
# and a Drone Engine (10) on each flank, where an engine turns the ship: an injury of 10 destroys
# one engine, or nothing where it falls on the core. Two hundred of them leave both engines
# destroyed (a chance of (1/2)^200 that one is left) and the core, and so the ship, whole.
SCRIPT = """EveryTurn(turn)
{
  if (turn == 2) {
    SetActive("G");
    S_StripComp();
    S_GiveComp(2, 22, -1, -1, -1, -1, -1);
    S_GiveComp(1, 23, -1, -1, -1, -1, -1);
    S_GiveComp(3, 23, -1, -1, -1, -1, -1);
    for (n = 0; n < 200; n = n + 1) {
      S_Injure(10);
    }
  }
}
"""
# The ring round a Fighter's picture (size 32) that marks a reach lying within it, 5 pixels out.
RING = 16 + 5
# The chat log's lines, under the field (newest at the bottom), and the colour of the lines
# said about the player's own ships (1, 0.8, 0.3).
CHAT = (206, 500, 638, 576)
FAR = re.compile(r"^Fighter cannot go that far: (\d+) units at most this turn\.$")
NO_COURSE = "Fighter cannot move: its drive is damaged."
# A ship whose turning engines are all lost turns the least any ship does, 5 degrees; its drive
# destroyed, it goes 10 units at most.
TURN_DAMAGED = "Fighter cannot turn that far while under way: its drive is damaged, 5 degrees at most."
FAR_DAMAGED = re.compile(r"^Fighter cannot go that far: its drive is damaged, (\d+) units at most\.$")
# A row of the planning clock at the top of the screen, part of the HUD (a GUI_CLICK_ZONE).
CLOCK_Y = 40
# How far ahead the first drag goes, past a Fighter's reach (the marker stands short of the
# barrier).
AHEAD = 150


def main():
    args = start_run(200.0, "--vqmission")
    if args is None:
        return 1

    def prepare(game):
        with open(os.path.join(game.work, "ADragReach.txt"), "w") as f:
            f.write(SCRIPT)
        build_mission(args.vqmission, AGAINST_THE_BARRIER, game, "ADragReach")

    return play_one_game(Game(os.path.abspath(args.game_folder), args.shots), run,
                         "a drag past a damaged ship's reach showed the reach and said why, once a turn for each reason", prepare)


def ship_at(s):
    """The Fighter's centre, or None: the middle of the scanner ring only the selected ship draws."""
    ring = scan_ring(s)
    return (round(ring[0]), round(ring[1])) if ring is not None else None


def own_lines(s):
    """How many lines of the chat log show in the colour of the lines about the player's ships,
    however far they have faded: the rows of the chat box holding such pixels, a line's rows
    (apart by less than the gap between two lines) counted once."""
    x0, y0, x1, y1 = CHAT
    rows = []
    for y in range(y0, y1):
        n = 0
        for x in range(x0, x1):
            r, g, b = s.pixel(x, y)
            n += 1 if r > 60 and b < 0.6 * r and 0.6 * r < g < 0.95 * r else 0
        if n >= 2:
            rows.append(y)
    return sum(1 for i, y in enumerate(rows) if i == 0 or y - rows[i - 1] > 3)


def ringed(s, at):
    """A white ring round the ship's picture: most points of the circle RING - 1.5 round it lit."""
    lit = 0
    for k in range(24):
        a = math.radians(15 * k)
        x, y = at[0] + (RING - 1.5) * math.cos(a), at[1] + (RING - 1.5) * math.sin(a)
        lit += any(min(s.pixel(int(round(x)) + dx, int(round(y)) + dy)) > 200 for dx in (-1, 0, 1) for dy in (-1, 0, 1))
    return lit >= 18


def marker_ahead(s, at, y0, y1):
    """The destination marker straight ahead of the ship at `at`, between the rows y0 and y1: the
    middle of the rows where its white ring stands on both sides of the ship's column (the path
    runs up to it in that column, and the generic marker finder takes the column for part of the
    ring)."""
    def lit(y, x0, x1):
        return any(min(s.pixel(x, y)) > 180 for x in range(x0, x1))
    rows = [y for y in range(y0, y1) if lit(y, at[0] - 10, at[0] - 3) and lit(y, at[0] + 4, at[0] + 11)]
    if not rows:
        raise Failure("no destination marker straight ahead of the Fighter at %s" % (at,))
    return at[0], rows[len(rows) // 2]


def white_round(s, at, radius):
    """White pixels within `radius` of the ship: its plan, its marker and, while it is
    dragged, its reach's outline."""
    return sum(1 for y in range(max(0, at[1] - radius), min(600, at[1] + radius))
               for x in range(max(0, at[0] - radius), min(800, at[0] + radius)) if min(s.pixel(x, y)) > 200)


def drag_and_hold(game, at, to, what, shown, says=True):
    """A press on the ship at `at`, moved to `to` and held there until shown(screen) holds and
    the chat log shows a line about the ship (or, where it `says` nothing, for a second with
    none); then let go. The chat log is clear of such lines first (they fade six seconds after
    they come). The console log tells at the end that each drag said one line at most."""
    screen = game.screen
    game.until(what + ": the chat log clear", lambda s: own_lines(s) == 0, timeout=10)
    # The pointer comes to the ship first, and the press only once the game has drawn it there:
    # its hover over the HUD follows the pointer a frame late, and a press it still sees on the
    # chat box (where the pointer was parked) is the HUD's.
    screen.move(*at)
    screen.frames_drawn()
    screen.xdotool("mousedown", "1", "sleep", "0.1")
    screen.frames_drawn()
    moves = []
    for k in range(1, 9):
        x, y = at[0] + (to[0] - at[0]) * k // 8, at[1] + (to[1] - at[1]) * k // 8
        moves += ["mousemove", str(screen.origin[0] + x), str(screen.origin[1] + y), "sleep", "0.04"]
    screen.xdotool(*moves)
    try:
        if says:
            game.until(what + ", held", lambda s: shown(s) and own_lines(s) >= 1, timeout=10)
        else:
            game.until(what + ", held", shown, timeout=10)
            # A line would come once the pointer has rested for 0.4 s: a second without one.
            screen.frames_drawn()
            end = time.monotonic() + 1.0
            while time.monotonic() < end:
                screen.grab()
                if own_lines(screen) != 0:
                    raise Failure("%s: a line about the ship while held" % what)
                time.sleep(0.1)
    finally:
        screen.xdotool("mouseup", "1")
    screen.frames_drawn()
    screen.move(*PARKED)


def drag_and_let_go(game, at, to):
    """A press on the ship at `at`, moved to `to` in four steps and let go there at once, as a
    hand drags: no rest at `to` long enough for a line said while held (0.4 s). The pointer is
    parked once the game has drawn the release."""
    screen = game.screen
    screen.move(*at)
    screen.frames_drawn()
    screen.xdotool("mousedown", "1", "sleep", "0.1")
    screen.frames_drawn()
    moves = []
    for k in range(1, 5):
        x, y = at[0] + (to[0] - at[0]) * k // 4, at[1] + (to[1] - at[1]) * k // 4
        moves += ["mousemove", str(screen.origin[0] + x), str(screen.origin[1] + y), "sleep", "0.04"]
    screen.xdotool(*moves, "sleep", "0.08", "mouseup", "1")
    screen.frames_drawn()
    screen.move(*PARKED)


def run(game):
    screen = game.screen
    solo_wait_room_with_first_mission(game, "the barrier mission")
    game.click_until(655, 250, "squad picker", is_squad_picker)  # the minimap
    # The picker shows the field at 0.3 of a unit a pixel round (500, 300): GREEN's squad.
    game.click_until(500, 300, "the Fighter's squad taken", is_wait_room)
    screen.click(590, 310)  # Start Game
    game.until("battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)
    # The camera opened on the squad: the Fighter lies in the middle of the screen, where a
    # click selects it and leaves its plan.
    game.click_until(400, 300, "the Fighter selected", lambda s: is_battlefield(s) and is_planning(s)
                     and ship_at(s) is not None)
    # The start's "Fight!" (white at first, over the ship) gone and the pointer drawn parked,
    # so that the white round the ship is its plan's: the drags below are told by what they add.
    planning_view(game, "the first turn", first=True, test=lambda s: ship_at(s) is not None)
    at = first = ship_at(screen)

    # Its drive intact, under way: dragged far ahead. While held, the outline of its reach stands
    # round it; let go, only its plan and marker are left.
    before = white_round(screen, at, 140)
    drag_and_hold(game, at, (at[0], at[1] - AHEAD), "its drive intact, dragged far ahead",
                  lambda s: white_round(s, at, 140) > before + 150)
    game.until("the reach gone with the drop", lambda s: white_round(s, at, 140) < before + 100)
    dropped = marker_ahead(screen, at, at[1] - AHEAD + 10, at[1] - 20)
    # Dragged to a point it reaches (a little faster than it goes, which brings it nearer the
    # barrier by the third turn), it says nothing.
    drag_and_hold(game, at, (at[0], at[1] - 55), "its drive intact, dragged within its reach", lambda s: True,
                  says=False)

    # Injured at the turn's end: its drive destroyed, it is faster than it can slow to.
    at = next_turn_planned(game, "turn 2", ship_at)
    drag_and_hold(game, at, (at[0] + 40, at[1]), "its drive destroyed, too fast to take a course",
                  lambda s: True)
    # Under way at its drive's least speed, its reach ahead within its picture, ringed: eight
    # drags round it, one line for each reason.
    at = next_turn_planned(game, "turn 3", ship_at)
    for k in range(1, 9):
        degrees = 45 * k % 360
        a = math.radians(degrees)
        to = (at[0] + round(70 * math.sin(a)), at[1] - round(70 * math.cos(a)))
        drag_and_hold(game, at, to, "its drive destroyed, under way, dragged %d degrees round from ahead" % degrees,
                      lambda s: ringed(s, at), says=k in (1, 8))

    # The turns fly it into the barrier, until it has not moved over a turn.
    for turn in range(4, 14):
        now = next_turn_planned(game, "turn %d" % turn, ship_at)
        still = abs(now[0] - at[0]) <= 2 and abs(now[1] - at[1]) <= 2
        at = now
        if still:
            break
    else:
        raise Failure("the Fighter never came to rest against the barrier; it is at %s" % (at,))
    if not at[1] < 300 - 120:
        raise Failure("the Fighter stopped at %s, short of the barrier" % (at,))

    # Held against the barrier: four drags of 70 pixels.
    for name, (dx, dy) in (("right", (70, 0)), ("down", (0, 70)), ("left", (-70, 0)), ("up", (0, -70))):
        drag_and_hold(game, at, (at[0] + dx, at[1] + dy), "held against the barrier, dragged %s" % name,
                      lambda s: ringed(s, at), says=name == "right")

    # The next turn: the same reach, the same reason, said again at the first drop (let go over
    # the planning clock, where the field no longer follows the pointer), and not again.
    at = next_turn_planned(game, "the next turn against the barrier", ship_at)
    game.until("the next turn against the barrier: the chat log clear", lambda s: own_lines(s) == 0, timeout=10)
    drag_and_let_go(game, at, (at[0], CLOCK_Y))
    game.until("the next turn, dragged onto the planning clock and let go: its line said",
               lambda s: own_lines(s) >= 1, timeout=10)
    for k in range(1, 8):
        a = math.radians(45 * k)
        drag_and_let_go(game, at, (at[0] + round(100 * math.sin(a)), at[1] - round(100 * math.cos(a))))

    quit_match(game)
    said = [l.strip() for l in console_lines(game) if l.strip().startswith("Fighter ")]
    far = [FAR.match(l) for l in said if FAR.match(l)]
    far_damaged = [FAR_DAMAGED.match(l) for l in said if FAR_DAMAGED.match(l)]
    expected = (len(said) == 6 and len(far) == 1 and said[1] == NO_COURSE and said[2] == TURN_DAMAGED
                and len(far_damaged) == 3 and said[3:] == [m.group(0) for m in far_damaged]
                and said[5] == said[4] and all(int(m.group(1)) <= 10 for m in far_damaged))
    if not expected:
        raise Failure("the console log holds these lines about the Fighter, not the six said: %s" % said)
    # The marker stood where the reach ends, as far ahead as the line said the Fighter goes.
    if abs((first[1] - dropped[1]) - int(far[0].group(1))) > 6:
        raise Failure("the marker stood %d pixels ahead of the Fighter; the line said %s" %
                      (first[1] - dropped[1], far[0].group(0)))

if __name__ == "__main__":
    sys.exit(main())
