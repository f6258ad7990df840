#!/usr/bin/env python3
"""A player captures the enemy's pod on PodRun and carries it home to score.

PodRun is opened from the mission browser in the solo wait room, the southern GREEN squad is
taken in the squad picker, its two ships made Fighters (the quickest design) in the squad box,
the computer players set to their easiest, and the match started. Then, turn by turn, the test
plans both ships' flights the way a player does with the pointer alone: a press on the
selected ship's portrait centres the view on it (TAB selects the other ship), and a press on
the ship dragged out along its path and swung round sets its destination (the game keeps it
within what the ship can reach in a turn). Their route leads round the red gate to the red
pod, and, once the ship panel shows the pod among a ship's upgrades, round the gate again and
home to the green base. Where a ship is on the field is read from the view's outline on the
minimap, and the ship on the screen by its scanner ring or the selection's corner brackets.

Once the pod has left a ship at home, the match is left (statistics, wait room, Disconnect,
Quit) and the game's console log must hold the player's capture and then his score.

The game folder is linked into a scratch folder and started from there under an X server of
its own; xdotool sends real pointer and key events. Screenshots are kept in the folder given
by --shots (PPM).

usage: pod_capture_e2e.py GAME_FOLDER [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh), and an X server of its own is all the
display it uses. It ends within RUN_MINUTES minutes whatever the machine's load: scored by then
(in 8 to 12 minutes on a two-core machine kept busy by two other jobs beside it), or ending
with a line that says how far the player got.
"""
import math
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (MINIMAP, PARKED, PATIENCE, Failure, Game, act_until, carrying, cell_selected, farthest_on_path,
                        green_row, is_battlefield, is_browser, is_planning, is_squad_picker, is_statistics,
                        is_wait_room, play_one_game, pod_lines, pod_log, press_advance, quit_match, remaining,
                        scan_ring, ship_selected, solo_mission_browser, start_run, turn_number)

# The run's time, kept on a loaded machine too (its waits stretch for the load within it).
RUN_MINUTES = 20

# PodRun's places (world units; y grows downwards, as on the screen).
RED_POD = (820.0, 0.0)
GREEN_BASE = (-820.0, 0.0)
# The red gate (x 660, y -110 to 110) lets only RED through: a GREEN ship goes round it, by
# one of these two points.
GATE_BOX = (640.0, -135.0, 680.0, 135.0)
ROUND_GATE = ((600.0, 260.0), (600.0, -260.0))

# The minimap: its centre on the screen and its pixels per world unit; the view's outline on it
# is 800 x 600 units at zoom 1.
MINIMAP_CENTRE = ((MINIMAP[0] + MINIMAP[2]) / 2.0, (MINIMAP[1] + MINIMAP[3]) / 2.0)
MINIMAP_SCALE = (MINIMAP[2] - MINIMAP[0]) / 2000.0
# How far the view's centre goes at zoom 1: the view stops 200 units past the field's edge.
VIEW_LIMIT = (1200.0 - 400.0, 1200.0 - 300.0)
# Where the pointer may drag on the field, clear of the skills panel on the right, the ship
# panels below and the clock above.
FIELD = (12, 70, 640, 484)
PORTRAIT = (57, 543)


def main():
    args = start_run(RUN_MINUTES * 60.0, stretch=False)
    if args is None:
        return 1
    return play_one_game(Game(os.path.abspath(args.game_folder), args.shots), run,
                         "the player captured the red pod on PodRun and scored with it at home")


# ---- What the screen shows ----

def podrun_loaded(s):
    """The wait room's minimap shows PodRun: the green base on the left, the red one on the right."""
    def count(x0, x1, test):
        return sum(1 for y in range(135, 156) for x in range(x0, x1) if test(*s.pixel(x, y)))
    return (is_wait_room(s) and count(534, 555, lambda r, g, b: g > 150 and r < 100) > 20
            and count(755, 776, lambda r, g, b: r > 150 and g < 100) > 20)


def podrun_cell(s):
    """The browser's fourth cell shows PodRun: its green base on the left, its red one on the right."""
    def count(x0, x1, test):
        return sum(1 for y in range(390, 411) for x in range(x0, x1) if test(*s.pixel(x, y)))
    return (is_browser(s) and count(58, 79, lambda r, g, b: g > 150 and r < 100) > 15
            and count(222, 243, lambda r, g, b: r > 150 and g < 100) > 15)


def fighter_in_slot(s, x):
    """The squad box's slot at x shows a ship in the team's colours, not the random design's "?"."""
    return sum(1 for y in range(345, 376) for i in range(x - 20, x + 20)
               if s.pixel(i, y)[1] > 150 and s.pixel(i, y)[0] < 100 and s.pixel(i, y)[2] < 100) > 10


def view_centre(s):
    """The world point at the screen's centre, read from the view's white outline on the
    minimap: its longest white line across is its top edge or its bottom one, told apart by
    the way its upright edges leave it. The outline is cut to the minimap: where the view
    reaches past the field, the line stops at the minimap's border, and its other end tells
    where the view is."""
    mx0, my0, mx1, my1 = MINIMAP
    rows = s.image[2]

    def white(x, y):
        return mx0 <= x < mx1 and my0 <= y < my1 and min(rows[y][x * 3:x * 3 + 3]) > 200

    best = None
    for y in range(my0, my1):
        x = mx0
        while x < mx1:
            if white(x, y):
                x0 = x
                while x < mx1 and white(x, y):
                    x += 1
                if x - x0 >= 30 and (best is None or x - x0 > best[2] + 2):
                    best = (y, x0, x - x0)
            x += 1
    if best is None:
        raise Failure("no view outline on the minimap")
    y, x0, n = best
    half_w, half_h = 400 * MINIMAP_SCALE, 300 * MINIMAP_SCALE
    cut_left, cut_right = x0 <= mx0, x0 + n >= mx1
    if cut_right and not cut_left:
        cx = x0 + half_w
    elif cut_left and not cut_right:
        cx = x0 + n - 1 - half_w
    else:
        cx = x0 + (n - 1) / 2.0
    # The upright edge at the line's uncut end (a pixel either side of it) goes down from the
    # top edge and up from the bottom one.
    end = x0 + n - 1 if cut_left else x0
    down = sum(white(end + dx, y + k) for dx in (-1, 0, 1) for k in range(2, 8))
    up = sum(white(end + dx, y - k) for dx in (-1, 0, 1) for k in range(2, 8))
    cy = y + half_h if down >= up else y - half_h
    return ((cx - MINIMAP_CENTRE[0]) / MINIMAP_SCALE, (cy - MINIMAP_CENTRE[1]) / MINIMAP_SCALE)


def badge_lit(p):
    """A pixel of the selection badge's white border (its outer pixels filtered to a light grey)."""
    return min(p) > 80 and max(p) - min(p) < 24


# The badge round a ship at zoom 1: a square 32 pixels wide whose corners are ticks 7 pixels
# long; the middle of each side is open.
BADGE = 31
TICK = 7


def brackets(s, expect):
    """The centre of the selection's corner brackets round the selected ship, or None.

    The badge's four level ticks are two pixels high and white. Its upright ones are a pixel
    wide, so where the ship stands between two pixels they are filtered into the GREEN pulse
    under them, grey or green: they only add to a square's score. Each square whose level ticks
    are lit and whose sides are open in the middle is scored, so a corner hidden under another
    picture or a tick crossed by a path still leaves the square found; the best, and of equals
    the one nearest `expect`, is taken."""
    rows = s.image[2]

    def lit(x, y):
        return 0 <= x < 640 and 40 <= y < 488 and badge_lit(rows[y][x * 3:x * 3 + 3])

    def drawn(x, y):
        return 0 <= x < 640 and 40 <= y < 488 and max(rows[y][x * 3:x * 3 + 3]) > 80

    seeds = set()
    for y in range(40, 488):
        x = 0
        while x < 640:
            if lit(x, y):
                x0 = x
                while x < 640 and lit(x, y):
                    x += 1
                if 2 <= x - x0 <= TICK + 3:  # a tick, maybe cut short or joined by a neighbour
                    for top in (y, y - BADGE):
                        seeds.add((x0, top))
                        seeds.add((x - 1 - BADGE, top))
            x += 1
    best = None
    for sx, sy in seeds:
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                x0, y0 = sx + dx, sy + dy
                x1, y1 = x0 + BADGE, y0 + BADGE
                level = upright = 0
                for k in range(TICK):
                    level += lit(x0 + k, y0) + lit(x1 - k, y0) + lit(x0 + k, y1) + lit(x1 - k, y1)
                    upright += drawn(x0, y0 + k) + drawn(x1, y0 + k) + drawn(x0, y1 - k) + drawn(x1, y1 - k)
                open_sides = sum(lit(x0 + k, y0) + lit(x0 + k, y1) + drawn(x0, y0 + k) + drawn(x1, y0 + k)
                                 for k in range(12, BADGE - 11))
                score = level + upright / 2.0 - open_sides
                if level < 10 or score < 16:  # a spawn gate can hide one side's ticks
                    continue
                centre = (x0 + BADGE / 2.0, y0 + BADGE / 2.0)
                key = (score, -math.hypot(centre[0] - expect[0], centre[1] - expect[1]))
                if best is None or key > best[0]:
                    best = (key, centre)
    return best[1] if best else None


def path_end(s, ship):
    """The far end of the white path line that leaves the ship (its destination marker), or
    None when none leaves it (a ship at rest has its marker under its picture)."""
    best = farthest_on_path(s, ship, (0, 40, 661, 561))
    if best is None or best[0] < 30:
        return None
    return best[1]


# ---- The player's moves ----

def through_gate(a, b):
    x0, y0, x1, y1 = GATE_BOX
    for k in range(51):
        x, y = a[0] + (b[0] - a[0]) * k / 50.0, a[1] + (b[1] - a[1]) * k / 50.0
        if x0 <= x <= x1 and y0 <= y <= y1:
            return True
    return False


def waypoint(at, goal, heading_y):
    """Where to fly next for `goal`: straight there, or round the red gate on the ship's side."""
    if not through_gate(at, goal):
        return goal
    side = at[1] if abs(at[1]) > 30 else heading_y
    return ROUND_GATE[0] if side >= 0 else ROUND_GATE[1]


def near_segment(p, a, b):
    """The distance from p to the segment from a to b."""
    dx, dy = b[0] - a[0], b[1] - a[1]
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / l2))
    return math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy)


def locate(game):
    """A press on the portrait centres the view on the selected ship (or as near as the map's
    edge lets it): the ship's point on the screen and in the field. The ship is found at the
    centre of its scanner ring, else by its badge; where both are hidden and the view is clear
    of the map's edge, it is at the screen's centre. Otherwise its point is None, and the
    field's point is the view's centre."""
    screen = game.screen
    screen.drag([PORTRAIT], hold=0.1, park=PARKED)
    # The view has moved once the game has drawn after the press.
    screen.frames_drawn()
    for _ in range(3):
        screen.grab()
        view = view_centre(screen)
        ship = scan_ring(screen) or brackets(screen, (400.0, 300.0))
        if ship is None and abs(view[0]) < VIEW_LIMIT[0] - 30 and abs(view[1]) < VIEW_LIMIT[1] - 30:
            ship = (400.0, 300.0)
        if ship is not None:
            return ship, (view[0] + ship[0] - 400.0, view[1] + ship[1] - 300.0)
        time.sleep(0.2)  # the badge pulses: a moment later it may show more
    return None, view


def clamp(x, y):
    return int(round(min(max(x, FIELD[0]), FIELD[2]))), int(round(min(max(y, FIELD[1]), FIELD[3])))


def fly_towards(game, ship, at, goal, end):
    """Drags the destination: a press on the ship, out along its path to the marker, swung
    round towards the goal and out to the length it can fly (a little more than this turn's,
    or the goal's distance when that is less). The game holds the destination to what the ship
    can reach, so a swing past its turn keeps the farthest turn it can make."""
    screen = game.screen
    dx, dy = goal[0] - at[0], goal[1] - at[1]
    angle = math.atan2(dy, dx)
    if end is None:
        # The marker lies under the ship's picture: the pointer goes once round the ship, so
        # that it passes through whatever the ship can turn to, and ends towards the goal.
        r0 = 20.0
        turn = math.radians(354.0)
        a0 = angle - turn
    else:
        a0 = math.atan2(end[1] - ship[1], end[0] - ship[0])
        r0 = max(20.0, math.hypot(end[0] - ship[0], end[1] - ship[1]) - 8.0)
        turn = (angle - a0 + math.pi) % (2 * math.pi) - math.pi
    reach = min(math.hypot(dx, dy), r0 + 50.0)
    steps = max(1, int(abs(math.degrees(turn)) / 6.0))
    points = [(ship[0] + math.cos(a0) * r0 * k / 3, ship[1] + math.sin(a0) * r0 * k / 3) for k in (1, 2, 3)]
    for k in range(1, steps + 1):
        a, r = a0 + turn * k / steps, r0 + (reach - r0) * k / steps
        points.append((ship[0] + math.cos(a) * r, ship[1] + math.sin(a) * r))
    screen.drag([(int(round(ship[0])), int(round(ship[1])))] + [clamp(x, y) for x, y in points], park=PARKED)


def next_turn(game):
    """ADVANCE, then the next turn's planning (True) or the statistics of a decided match (False)."""
    screen = game.screen
    shown = turn_number(screen)
    press_advance(screen)
    seen = []

    def test(s):
        if is_statistics(s):
            return True
        number = turn_number(s)
        seen.append(number)
        return (is_battlefield(s) and is_planning(s) and bool(number) and number != shown
                and len(seen) >= 2 and seen[-2] == number)

    # Waited for quietly: a line a turn would bury the run's own report. A click a busy game
    # missed leaves this turn's planning up: ADVANCE is pressed again, as a player would.
    end = time.monotonic() + min(60.0 * PATIENCE, remaining())
    pressed = time.monotonic()
    while True:
        if game.proc.poll() is not None:
            raise Failure("the game exited with %d during a turn" % game.proc.returncode)
        screen.grab()
        if test(screen):
            break
        if time.monotonic() > end:
            screen.save("FAILED-next-turn")
            raise Failure("the screen never showed the next turn")
        if (time.monotonic() - pressed > 8.0 and is_battlefield(screen) and is_planning(screen)
                and turn_number(screen) == shown):
            press_advance(screen)
            pressed = time.monotonic()
        time.sleep(0.1)
    return not is_statistics(screen)


def console_scored(game):
    """The game's console log (written out ten lines at a time) holds the player's capture and then his score."""
    captured_at, scored_at = pod_log(game)
    return bool(captured_at and scored_at and scored_at[-1] > captured_at[0])


# ---- The run ----

def run(game):
    screen = game.screen
    solo_mission_browser(game)
    # PodRun is the first of the second row once the browser shows its second set.
    game.click_until(150, 567, "PodRun in the mission browser", podrun_cell)  # Next Set
    game.click_until(150, 400, "PodRun selected", lambda s: cell_selected(s, 298))
    screen.click(400, 575)  # Open
    game.until("wait room with PodRun", podrun_loaded)
    # The southern GREEN squad (the picker draws the field at 0.3 pixels a unit round (500, 300)).
    game.click_until(655, 250, "squad picker", is_squad_picker)
    game.click_until(314, 390, "the southern green squad taken", lambda s: is_wait_room(s) and green_row(s))
    # Both ships of the squad made Fighters, the quickest design: a slot of the squad box
    # chosen, then the Fighter, second in the ship scroller under it.
    for slot in (120, 180):
        def choose(x=slot):
            screen.click(x, 360)
            screen.click(86, 579)
        act_until(screen, choose, "a Fighter in the slot at %d" % slot, lambda s, x=slot: fighter_in_slot(s, x), game.proc)
    # Difficulty 10 goes round to 1: the computer players at their easiest.
    screen.grab()
    label = [screen.pixel(x, y) for y in range(392, 408) for x in range(550, 630)]
    game.click_until(590, 400, "the easiest computer players",
                     lambda s: [s.pixel(x, y) for y in range(392, 408) for x in range(550, 630)] != label)
    screen.click(590, 310)  # Start Game
    game.until("battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)

    # Both of the player's ships fly, one after the other each turn: the selected one, then
    # the next one TAB takes. Each is known from turn to turn by where it was.
    ships = []  # {"at": field point, "carrying": bool, "turn": the turn it was last seen}
    # Where a carrier of the player's was last seen before it lost the pod, and when: the empty
    # ships look for the pod there for a while (a touch of a red ship sends it home).
    dropped = None
    turns = captures = 0
    scored = False
    while not scored:
        if remaining() < 40:
            raise Failure("the run's %d minutes are up after %d turns: the red pod was taken %d times and never "
                          "brought home" % (RUN_MINUTES, turns, captures))
        if console_scored(game):
            print("turn %d: the console log holds the player's score" % turns, flush=True)
            break
        first = None
        for k in range(2):
            if k == 1:
                screen.key("Tab")
            ship, at = locate(game)
            if k == 0 and not ship_selected(screen):
                # None selected yet, or the selected ship was lost: TAB takes the next own ship.
                screen.key("Tab")
                ship, at = locate(game)
            if not ship_selected(screen):
                break  # no ship of the player's is in the field this turn
            if first is not None and math.hypot(at[0] - first[0], at[1] - first[1]) < 20:
                break  # TAB came back to the same ship: the other one is lost
            first = first or at
            holds = carrying(screen)
            # The ship seen last turn within a turn's flight, one that carried as this one does first.
            known = sorted((r["carrying"] != holds, d, i) for i, r in enumerate(ships)
                           for d in [math.hypot(at[0] - r["at"][0], at[1] - r["at"][1])]
                           if r["turn"] == turns - 1 and d < 300)
            record = ships[known[0][2]] if known else None
            # The pod leaves a living ship only at its home base (the ship may have flown on).
            if record and record["carrying"] and not holds and near_segment(GREEN_BASE, record["at"], at) < 250:
                scored = True
                screen.save("scored")
                print("turn %d: the pod left the ship at home, at (%.0f, %.0f)" % (turns, at[0], at[1]), flush=True)
                break
            if record and record["carrying"] and not holds:
                dropped = (record["at"], turns)
            if holds:
                dropped = None
            if holds and not (record and record["carrying"]):
                captures += 1
                screen.save("captured")
                print("turn %d: a ship carries the red pod, at (%.0f, %.0f)" % (turns, at[0], at[1]), flush=True)
            resting = record is not None and math.hypot(at[0] - record["at"][0], at[1] - record["at"][1]) < 10
            if record is None:
                record = {}
                ships.append(record)
            record.update({"at": at, "carrying": holds, "turn": turns})
            if turns % 10 == 0:
                screen.save("turn-%03d-%d" % (turns, k))
                print("turn %d: a ship at (%.0f, %.0f), %s" % (turns, at[0], at[1], "carrying" if holds else "empty"),
                      flush=True)
            if ship is None:
                print("turn %d: the ship's badge is not to be seen; its plan is left" % turns, flush=True)
                screen.save("no-badge-%03d" % turns)
                continue
            if not holds and resting and math.hypot(at[0] - RED_POD[0], at[1] - RED_POD[1]) < 25:
                continue  # an empty ship resting on the red pod's place waits for the pod to come back
            goal = GREEN_BASE if holds else RED_POD
            if dropped and not holds:
                if math.hypot(at[0] - dropped[0][0], at[1] - dropped[0][1]) < 40 or turns - dropped[1] > 20:
                    dropped = None  # not there: sent home, or taken by another
                else:
                    goal = dropped[0]
            end = path_end(screen, ship)
            goal = waypoint(at, goal, end[1] - ship[1] if end is not None else 0.0)
            fly_towards(game, ship, at, goal, end)
        if scored:
            break
        for r in ships:
            if r["turn"] == turns - 1 and r["carrying"]:
                dropped = (r["at"], turns)  # a carrier lost, the pod left where it was
                print("turn %d: a carrier is lost near (%.0f, %.0f)" % (turns, r["at"][0], r["at"][1]), flush=True)
        ships = [r for r in ships if r["turn"] == turns]
        turns += 1
        if not next_turn(game):
            break

    quit_match(game)
    if not console_scored(game):
        raise Failure("the console log holds no capture followed by a score of the player's:\n" + pod_lines(game))


if __name__ == "__main__":
    sys.exit(main())
