#!/usr/bin/env python3
"""One match's life through the real game, the way a player lives it.

A mission of one fleet alone is loaded in the solo wait room and started: the first turn's
end finds no other team, the match is decided and, after its two closing turns, ends on the
statistics screen. Its replay is saved there, played back from the main menu's replay list to
the statistics screen again (which leads back to the main menu), and a second match starts.
Each statistics screen lists each of the fleet's three ships once.

The game folder is linked into a scratch folder and started from there under an X server of
its own; xdotool sends real pointer and key events. The mission is built into the scratch
folder with vqmission. Screenshots are kept in the folder given by --shots (PPM).

usage: match_life_e2e.py GAME_FOLDER --vqmission VQMISSION [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 140 seconds.
"""
import argparse
import json
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (Failure, Game, is_battlefield, is_menu, is_planning, is_splash, is_statistics,
                        is_wait_room, missing_tools, press_advance, set_deadline)

LONE_FLEET = {
    "gameType": "Last Man Standing",
    "squads": [{"position": [0, 300], "facing": [0, -1], "ships": 3, "team": "YELLOW", "id": "LONE"}],
    "asteroidFields": [{"position": [0, -500], "radius": 100}],
}


def main():
    set_deadline(135.0)
    parser = argparse.ArgumentParser()
    parser.add_argument("game_folder")
    parser.add_argument("--vqmission", required=True)
    parser.add_argument("--shots", default="")
    args = parser.parse_args()
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    tool = missing_tools()
    if tool is not None:
        print("missing %s: run tools/install-deps.sh" % tool)
        return 1

    game = Game(os.path.abspath(args.game_folder), args.shots)
    try:
        source = os.path.join(game.work, "ALoneFleet.json")
        with open(source, "w") as f:
            json.dump(LONE_FLEET, f)
        built = subprocess.run([args.vqmission, "build", source, os.path.join(game.work, "ALoneFleet.mis")],
                               capture_output=True, text=True)
        if built.returncode != 0:
            raise Failure("vqmission: " + built.stdout + built.stderr)
        game.start()
        run(game)
        print("a decided match, its replay and the next match played through")
        return 0
    except Failure as e:
        print("FAIL:", e)
        game.print_output("the game's output")
        return 1
    finally:
        game.close()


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
    end = time.monotonic() + 5
    while True:
        game.screen.grab()
        rows = statistics_rows(game.screen)
        if rows == ships:
            return
        if time.monotonic() > end:
            game.screen.save("FAILED-" + what.replace(" ", "-"))
            raise Failure("%s lists %d ship rows, not %d" % (what, rows, ships))
        time.sleep(0.2)


def run(game):
    screen = game.screen
    game.until("splash", is_splash, timeout=30)
    screen.click(600, 420)
    game.until("main menu", is_menu)
    game.click_until(400, 190, "wait room", is_wait_room)  # Solo Game
    # The lone fleet, first in the mission browser; Open loads it.
    screen.click(710, 310)  # Load Mission
    time.sleep(1.5)
    screen.click(150, 150)
    time.sleep(0.5)
    screen.click(400, 575)  # Open
    game.until("wait room with the lone fleet", is_wait_room)
    screen.click(590, 310)  # Start Game
    game.until("battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)
    press_advance(screen)
    # The decided turn and the two closing ones, then the statistics screen.
    game.until("statistics", is_statistics, timeout=40)
    expect_rows(game, 3, "the statistics screen")
    screen.click(750, 54)  # Save Replay
    end = time.monotonic() + 10
    while not os.path.exists(os.path.join(game.work, "Replay.rep")):
        if time.monotonic() > end:
            raise Failure("the replay was not saved")
        time.sleep(0.2)

    # Through the wait room and the main menu to the replay list.
    screen.click(750, 16)  # Waiting Room
    game.until("wait room after the match", is_wait_room)
    game.click_until(740, 570, "main menu again", is_menu)  # Disconnect
    screen.click(400, 440)  # Replays
    # The list takes no click in its first second.
    time.sleep(2.0)
    screen.click(400, 20)  # the one saved replay, first row
    game.until("playback", is_battlefield, timeout=30)
    # A playback waits for Space before each turn; Z lets the turns play on by themselves.
    screen.key("z")
    game.until("statistics of the playback", is_statistics, timeout=40)
    expect_rows(game, 3, "the playback's statistics screen")
    screen.click(750, 16)  # Waiting Room: after a playback, the main menu
    game.until("main menu after the playback", is_menu)

    # A second match.
    game.click_until(400, 190, "wait room for the second match", is_wait_room)
    screen.click(590, 310)
    game.until("second battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)


if __name__ == "__main__":
    sys.exit(main())
