#!/usr/bin/env python3
"""One match's life through the real game, the way a player lives it.

A mission of one fleet alone is loaded in the solo wait room and started: the first turn's
end finds no other team, the match is decided and, after its two closing turns, ends on the
statistics screen. Its replay is saved there, played back from the main menu's replay list to
the statistics screen again (which leads back to the main menu), and a second match starts:
the wait room shows exactly what it showed before the playback (the default map the first
match's end loaded, its chat, its sandbox setting), and with the second squad taken in the
squad picker Start Game gives a live match at its first turn with that squad's ships. Each
statistics screen lists each of the fleet's three ships once.

The game folder is linked into a scratch folder and started from there under an X server of
its own; xdotool sends real pointer and key events. The mission is built into the scratch
folder with vqmission. Screenshots are kept in the folder given by --shots (PPM).

usage: match_life_e2e.py GAME_FOLDER --vqmission VQMISSION [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 140 seconds on an idle machine
(its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (Failure, is_battlefield, is_menu, is_planning, is_squad_picker, is_statistics, is_wait_room,
                        play_built_mission, press_advance, solo_wait_room_with_first_mission, turn_number, wait)

LONE_FLEET = {
    "gameType": "Last Man Standing",
    "squads": [{"position": [0, 300], "facing": [0, -1], "ships": 3, "team": "YELLOW", "id": "LONE"}],
    "asteroidFields": [{"position": [0, -500], "radius": 100}],
}


def main():
    return play_built_mission("ALoneFleet", LONE_FLEET, run,
                              "a decided match, its replay and the next match played through", 135.0)


def red(s, x0, y0, x1, y1, level=120):
    """The pixels of a box in RED's colour, at least this bright (the HUD's minimap wears it
    dimmed)."""
    n = 0
    for y in range(y0, y1):
        row = s.image[2][y]
        for x in range(x0, x1):
            r, g, b = row[x * 3], row[x * 3 + 1], row[x * 3 + 2]
            n += 1 if r > level and g < r // 3 and b < r // 3 else 0
    return n


def same_digits(a, b):
    """Two turn counters' bright pixels show the same number: a star behind either adds a few
    pixels to one side only, so the smaller set must lie almost whole in the other."""
    least = min(len(a), len(b))
    return least >= 8 and len(a & b) >= 0.8 * least


def settled_wait_room(game, what):
    """The wait room with the pointer parked in an empty corner, once two screenshots in a row
    are the same (the opening dissolve over): its RGB rows."""
    game.screen.move(400, 596)
    seen = []

    def still(s):
        seen.append(s.image[2])
        return is_wait_room(s) and len(seen) >= 2 and seen[-1] == seen[-2]

    game.until(what, still)
    return seen[-1]


def differences(a, b):
    """The pixels two screenshots differ in, and the box around them."""
    n, box = 0, [800, 600, -1, -1]
    for y in range(600):
        if a[y] == b[y]:
            continue
        for x in range(800):
            if a[y][x * 3:x * 3 + 3] != b[y][x * 3:x * 3 + 3]:
                n += 1
                box = [min(box[0], x), min(box[1], y), max(box[2], x), max(box[3], y)]
    return n, box


def statistics_rows(s):
    """The ship rows the statistics screen lists: one rule across the screen above each."""
    rows, inside = 0, False
    for y in range(30, 600):
        row = s.image[2][y]
        lit = sum(1 for x in range(300, 700, 4) if min(row[x * 3], row[x * 3 + 1], row[x * 3 + 2]) > 100)
        if lit > 80 and not inside:
            rows += 1
        inside = lit > 80
    return rows


def expect_rows(game, ships, what):
    # The rows settle over a frame or two after the screen opens.
    try:
        game.until("%s with %d ship rows" % (what, ships), lambda s: statistics_rows(s) == ships, timeout=5)
    except Failure:
        raise Failure("%s lists %d ship rows, not %d" % (what, statistics_rows(game.screen), ships))


def run(game):
    screen = game.screen
    # The lone fleet, first in the mission browser.
    solo_wait_room_with_first_mission(game, "the lone fleet")
    screen.click(590, 310)  # Start Game
    game.until("battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)
    first_turn = turn_number(screen)
    if not first_turn:
        raise Failure("no turn counter on the battlefield")
    press_advance(screen)
    # The decided turn and the two closing ones, then the statistics screen.
    game.until("statistics", is_statistics, timeout=40)
    expect_rows(game, 3, "the statistics screen")
    screen.click(750, 54)  # Save Replay
    wait("the replay saved", lambda: os.path.exists(os.path.join(game.work, "Replay.rep")), 10)

    # Through the wait room and the main menu to the replay list.
    screen.click(750, 16)  # Waiting Room
    game.until("wait room after the match", is_wait_room)
    before = settled_wait_room(game, "wait room before the playback")
    game.click_until(740, 570, "main menu again", is_menu)  # Disconnect
    game.click_until(400, 440, "replay list", lambda s: not is_menu(s))  # Replays
    # The one saved replay, first row; the list takes no click in its first second.
    game.click_until(400, 20, "playback", is_battlefield, timeout=30)
    # A playback waits for Space before each turn; Z lets the turns play on by themselves.
    screen.key("z")
    game.until("statistics of the playback", is_statistics, timeout=40)
    expect_rows(game, 3, "the playback's statistics screen")
    screen.click(750, 16)  # Waiting Room: after a playback, the main menu
    game.until("main menu after the playback", is_menu)

    # A second match, from the wait room as it was before the playback: the same map, chat
    # and settings to the pixel.
    game.click_until(400, 190, "wait room for the second match", is_wait_room)
    after = settled_wait_room(game, "wait room after the playback")
    n, box = differences(before, after)
    if n:
        raise Failure("the wait room after the playback differs from before it in %d pixels within %s" % (n, box))
    # The second squad (RED, at (0, -300) of the default map) from the squad picker: the
    # player's row turns red with its three ships.
    game.click_until(655, 250, "squad picker", is_squad_picker)  # the minimap
    game.click_until(500, 210, "second squad taken", lambda s: is_wait_room(s) and red(s, 30, 190, 240, 205) > 100)
    screen.click(590, 310)  # Start Game
    game.until("second battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)
    # A live match at its first turn (the counter's "1" as in the first match, whatever star
    # shines behind it in either), the view on the red squad: its minimap in red.
    game.until("the first turn with the red squad",
               lambda s: same_digits(first_turn, turn_number(s)) and red(s, 660, 460, 780, 580, level=50) > 5000)


if __name__ == "__main__":
    sys.exit(main())
