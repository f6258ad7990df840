#!/usr/bin/env python3
"""Plays a solo match through the game's screens the way a player would.

The game folder is linked into a scratch folder and started from there under an X server
of its own; xdotool sends real pointer and key events, and a screenshot of every stage is
checked by a few pixel probes for the page that should be showing. Screenshots are kept in
the folder given by --shots (PPM) so that a failure can be looked at.

usage: solo_match_e2e.py GAME_FOLDER [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 90 seconds on an idle machine
(its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (Failure, Game, is_battlefield, is_menu, is_planning, is_splash, is_statistics, is_wait_room,
                        new_turn_shown, play_one_game, press_advance, start_run, turn_number)


def main():
    args = start_run(85.0)
    if args is None:
        return 1

    return play_one_game(Game(os.path.abspath(args.game_folder), args.shots), run, "solo match played through")


def run(game):
    screen = game.screen
    game.until("splash", is_splash, timeout=30)
    # A click anywhere leaves the splash screen.
    screen.click(600, 420)
    game.until("main menu", is_menu)
    screen.click(400, 190)  # Solo Game
    game.until("wait room", is_wait_room)
    screen.click(590, 310)  # Start Game
    game.until("battlefield", lambda s: is_battlefield(s) and is_planning(s))
    first = turn_number(screen)
    if not first:
        raise Failure("no turn counter on the battlefield")
    # Two planned turns, each ended by ADVANCE: the counter changes to a new number each time.
    shown = [first]
    for turn in (2, 3):
        press_advance(screen)
        advanced = new_turn_shown(shown)
        game.until("turn %d" % turn, advanced, timeout=60)
        shown.append(advanced.seen[-1])
    screen.key("Escape")
    game.until("statistics", is_statistics)
    screen.click(750, 16)  # Waiting Room
    game.until("wait room again", is_wait_room)


if __name__ == "__main__":
    sys.exit(main())
