#!/usr/bin/env python3
"""A player who watches is offered no skill purchase, and a start without a sound device says
so in one line of its own.

The game is started with the sound library held to a sound layer that finds no device (the
system's sound layer given an empty configuration): its output holds one line about sound,
that the game plays without it, and none of the sound library's or the sound layer's own
complaints.

A mission whose GREEN squad warps in late, with two computer fleets far apart, is started solo
with that squad: till it comes the player has no ship and watches, and from the second turn on
its plan goes at once every turn. Its skill buttons are off; the tooltip of one (the pointer resting on "Gambler")
names the skill, its effect and the gain of a point, and offers nothing: three lines of text,
where a player who can buy reads four (the price of the next level among them).

The game folder is linked into a scratch folder and started from there under an X server of
its own; xdotool sends real pointer and key events. The mission is built into the scratch
folder with vqmission. Screenshots are kept in the folder given by --shots (PPM).

usage: watcher_e2e.py GAME_FOLDER --vqmission VQMISSION [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 90 seconds on an idle machine
(its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import json
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (Failure, Game, is_battlefield, is_squad_picker, is_wait_room, is_splash, play_one_game,
                        solo_wait_room_with_first_mission, start_run, turn_number, wait)

# The player's GREEN squad warps in at turn 60: till then it has no ship. Two computer fleets
# far apart keep the match open meanwhile.
LATE_SQUAD = {
    "gameType": "Last Man Standing",
    "squads": [{"position": [-800, -800], "facing": [1, 0], "ships": 1, "types": ["Fighter"], "team": "GREEN", "id": "G",
                "arrival": 60},
               {"position": [-800, 800], "facing": [1, 0], "ships": 1, "types": ["Fighter"], "team": "RED", "id": "R"},
               {"position": [800, -800], "facing": [-1, 0], "ships": 1, "types": ["Fighter"], "team": "BLUE", "id": "B"}],
}
GAMBLER = (722, 88)


def main():
    args = start_run(85.0, "--vqmission")
    if args is None:
        return 1

    def prepare(game):
        json_path = os.path.join(game.work, "AWatch.json")
        with open(json_path, "w") as f:
            json.dump(LATE_SQUAD, f)
        built = subprocess.run([args.vqmission, "build", json_path, os.path.join(game.work, "AWatch.mis")],
                               capture_output=True, text=True)
        if built.returncode != 0:
            raise Failure("vqmission: " + built.stdout + built.stderr)
        # The system's sound layer with no configuration at all: no device to open.
        with open(os.path.join(game.work, "no-sound.conf"), "w"):
            pass

    game = Game(os.path.abspath(args.game_folder), args.shots)
    game_start = game.start

    def start(dialogs=False):
        game_start(dialogs, sound={"ALSOFT_DRIVERS": "alsa", "ALSA_CONFIG_PATH": os.path.join(game.work, "no-sound.conf")})

    game.start = start
    return play_one_game(game, run, "a watcher offered no purchase; no sound device said in one line", prepare=prepare)


def output(game):
    with open(os.path.join(game.work, "game-output.txt"), "rb") as f:
        return f.read().decode(errors="replace")


def tooltip_lines(s):
    """The lines of text in the tooltip's box (framed in white, left of the skills), or None
    without one."""
    rows = []
    for y in range(0, 460):
        run = best = 0
        for x in range(300, 800):
            run = run + 1 if s.pixel(x, y) == b"\xff\xff\xff" else 0
            best = max(best, run)
        if best >= 80:
            rows.append(y)
    if len(rows) < 2 or rows[-1] - rows[0] < 20:
        return None
    top, bottom = rows[0], rows[-1]
    # The frame's left and right edges: the columns white all the way down.
    columns = [x for x in range(300, 800) if all(s.pixel(x, y) == b"\xff\xff\xff" for y in range(top + 1, bottom))]
    if len(columns) < 2:
        return None
    left, right = columns[0], columns[-1]
    lines, inside = 0, False
    for y in range(top + 2, bottom - 1):
        lit = any(min(s.pixel(x, y)) >= 200 for x in range(left + 2, right - 1))
        lines += 1 if lit and not inside else 0
        inside = lit
    return lines


def run(game):
    screen = game.screen
    game.until("splash", is_splash, timeout=30)
    text = output(game)
    about_sound = [line for line in text.splitlines() if "sound" in line.lower()]
    noise = [line for line in text.splitlines() if "ALSA" in line or "AL lib" in line or "ALSOFT" in line]
    if len(about_sound) != 1 or "without sound" not in about_sound[0] or noise:
        raise Failure("the start said of sound:\n%s" % text)
    print("one line about sound: %s" % about_sound[0], flush=True)

    solo_wait_room_with_first_mission(game, "the late squad")
    game.click_until(655, 250, "squad picker", is_squad_picker)  # the minimap
    # The picker shows the field at 0.3 of a unit a pixel round (500, 300): GREEN's squad.
    game.click_until(500 - 240, 300 - 240, "the late squad taken", is_wait_room)
    screen.click(590, 310)  # Start Game
    game.until("battlefield", is_battlefield, timeout=30)
    first = turn_number(screen)
    # The first turn waits for its clock; from the second on a player without ships hands
    # its plan over at once.
    game.until("a later turn", lambda s: bool(turn_number(s)) and turn_number(s) != first, timeout=30)
    screen.move(*GAMBLER)
    game.until("Gambler's tooltip", lambda s: tooltip_lines(s) is not None, timeout=15)
    lines = tooltip_lines(screen)
    if lines != 3:
        raise Failure("the watcher's tooltip holds %d lines of text: it offers a purchase" % lines)


if __name__ == "__main__":
    sys.exit(main())
