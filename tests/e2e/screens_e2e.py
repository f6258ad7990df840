#!/usr/bin/env python3
"""Screens a player reads, in the real game with its message boxes shown as a player sees
them (not logged).

PodRun, copied into the game folder so that it comes first in the mission browser, is started
from the solo wait room: its first turn's briefing, one line from the top-left corner of the
field to past its middle, stands uncovered, with no other text beside or under it. The match is
left for the statistics screen. There the replay name is emptied and Save Replay is refused in
a box of its own; then a name with a path separator gets the long refusal, wrapped: each box
fits well within the game's 800 x 600 screen, and the two boxes differ (each says its own reason; the
screenshots are kept to be read).

usage: screens_e2e.py GAME_FOLDER --mission PODRUN_MIS [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 120 seconds on an idle machine
(its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import os
import shutil
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (Failure, Game, is_battlefield, is_planning, is_statistics, play_one_game,
                        solo_wait_room_with_first_mission, start_run)


def main():
    args = start_run(115.0, "--mission")
    if args is None:
        return 1

    return play_one_game(Game(os.path.abspath(args.game_folder), args.shots), run,
                         "the briefing uncovered, and the refusals in boxes that fit the screen",
                         prepare=lambda game: shutil.copy(args.mission, os.path.join(game.work, "APodRun.mis")),
                         dialogs=True)


def white(s, x0, y0, x1, y1):
    """Pixels of white text in the box (the field's stars are single dots; the gates, pods and
    bases are coloured)."""
    n = 0
    for y in range(y0, y1):
        row = s.image[2][y]
        for x in range(x0, x1):
            if min(row[x * 3], row[x * 3 + 1], row[x * 3 + 2]) > 170:
                n += 1
    return n


# The briefing is one row of event text on its ground from (4, 76), below the top plates: its
# text 16 pixels high from (8, 78).
BRIEFING = (78, 94)


def briefing_shown(s):
    # Along its whole length, past the middle of the screen ("not the enemy's." ends it).
    return (is_battlefield(s) and is_planning(s) and white(s, 8, BRIEFING[0], 240, BRIEFING[1]) > 150
            and white(s, 486, BRIEFING[0], 600, BRIEFING[1]) > 60)


def name_box_empty(s):
    # The replay name's box on the statistics screen, right of Save Replay's row.
    return is_statistics(s) and white(s, 650, 78, 794, 95) < 5


def refusal(game, what):
    """Save Replay clicked: the box the game shows, its screenshot kept, its geometry checked,
    and the box closed with Enter. Returns the box's pixels."""
    screen = game.screen
    screen.click(750, 54)  # Save Replay
    box, (x, y, width, height) = screen.dialog("Error", game.proc)
    screen.grab_display()
    screen.save(what.replace(" ", "-"))
    print("%s: a box of %d x %d at (%d, %d)" % (what, width, height, x, y), flush=True)
    # Its lines wrapped, a box is some 450 pixels wide; the long refusal on one line made one
    # of some 770, all but the game's whole 800-pixel screen.
    if width > 600 or height > 450:
        raise Failure("%s: the box is %d x %d, too large for the game's 800 x 600 screen" % (what, width, height))
    w, h, _ = screen.image
    if x < 0 or y < 0 or x + width > w or y + height > h:
        raise Failure("%s: the box at (%d, %d) %d x %d runs off the %d x %d display" % (what, x, y, width, height, w, h))
    pixels = [screen.image[2][row][x * 3:(x + width) * 3] for row in range(y, y + height)]
    screen.answer(box, "Return")
    game.until("%s closed" % what, lambda s: is_statistics(s), timeout=10)
    return pixels


def run(game):
    screen = game.screen
    solo_wait_room_with_first_mission(game, "PodRun")
    screen.click(590, 310)  # Start Game
    screen.move(400, 596)  # the pointer out of the way, on the chat box
    game.until("PodRun's first turn with its briefing", briefing_shown, timeout=40)
    # No text stands under the briefing's right half, where a list of players and their ships
    # once ran over it (a line of text there lights a hundred pixels and more; the stars a few
    # each).
    under = white(screen, 460, BRIEFING[1] + 2, 640, BRIEFING[1] + 60)
    if under > 40:
        raise Failure("%d pixels of white text under the briefing's right half" % under)

    screen.key("Escape")
    game.until("statistics", is_statistics, timeout=30)
    # Backspace held until the name "Replay" is gone.
    screen.hold("BackSpace", name_box_empty, game.proc, 8.0)
    game.until("the replay name emptied", name_box_empty, timeout=5)
    empty = refusal(game, "empty name refused")
    screen.type("a/b")
    game.until("a name typed", lambda s: not name_box_empty(s), timeout=5)
    long = refusal(game, "long refusal")
    if empty == long:
        raise Failure("the two refusals show the same box")


if __name__ == "__main__":
    sys.exit(main())
