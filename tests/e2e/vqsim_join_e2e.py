#!/usr/bin/env python3
"""The real game hosts and a vqsim client joins it by address; both play the match to its end.

The game runs from a scratch copy of the game folder under an X server of its own, driven by
real X input: it hosts from the main menu, waits in its wait room for the joiner, starts the
match once the joiner is ready and ends turns with ADVANCE, then ends the match with ESC. The
vqsim client (`vqsim --join 127.0.0.1:20535`, in a folder of its own beside the same
GameData.dat) sends the game-data fingerprint the game checks, takes a squad, plans every turn
and prints a line per turn. Both reach the match's end: the game its statistics screen, vqsim
its end line. The game's recording of the match, played back by vqsim, gives the same line
for every turn as the vqsim client printed: the two programs ran one simulation.

The host listens on the game's fixed port 20535, so no other test using it may run at once.

usage: vqsim_join_e2e.py GAME_FOLDER --vqsim VQSIM [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 125 seconds on an idle machine
(its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (Failure, Game, VqsimClient, act_until, handed_over, host_with_vqsim_client, is_statistics,
                        new_turn_shown, play_all, press_advance, remaining, start_run, turn_number, wait)

TURNS = 3


def turn_lines(text):
    return [line for line in text.splitlines() if line.startswith("turn ")]


def main():
    args = start_run(120.0, "--vqsim")
    if args is None:
        return 1
    source = os.path.abspath(args.game_folder)

    def play(keep):
        host = keep(Game(source, args.shots, "host-"), "the game's output")
        client = keep(VqsimClient(source, args.vqsim), "vqsim")
        host.start()
        run(host, client)

    return play_all(play, "the game and a vqsim client played a match through")


def run(host, client):
    # The joiner's fingerprint is taken, it is listed, takes its squad and declares itself ready.
    joiner = host_with_vqsim_client(host, client)

    shown = [turn_number(host.screen)]
    if not shown[0]:
        raise Failure("no turn counter on the battlefield")
    for turn in range(2, TURNS + 2):
        act_until(host.screen, lambda: press_advance(host.screen), "plan handed over %d" % turn, handed_over(shown),
                  host.proc)
        advanced = new_turn_shown(shown)
        host.until("turn %d" % turn, advanced, timeout=60)
        shown.append(advanced.seen[-1])

    # The host ends the match for both.
    host.screen.key("Escape")
    host.until("statistics", is_statistics)
    wait("the vqsim client's end", lambda: joiner.poll() is not None, 30)
    output = client.read("out.txt")
    if joiner.returncode != 0:
        raise Failure("vqsim ended with %d" % joiner.returncode)
    if "end turns=" not in output:
        raise Failure("vqsim printed no end line")
    lines = turn_lines(output)
    if len(lines) < TURNS:
        raise Failure("vqsim played %d turns, the game %d" % (len(lines), TURNS))

    # The game's recording of the match, played back by vqsim: the same world every turn.
    replayed = subprocess.run([client.program, "--replay", os.path.join(host.work, "TempRep.rep")], cwd=client.work,
                              capture_output=True, text=True, timeout=max(5.0, min(60.0, remaining())))
    if replayed.returncode != 0:
        raise Failure("vqsim could not play the game's recording back: %s" % replayed.stderr.strip())
    recorded = turn_lines(replayed.stdout)
    if recorded[:len(lines)] != lines or len(recorded) > len(lines) + 1:
        raise Failure("the game's recording and the vqsim client differ:\n%s\n--\n%s"
                      % ("\n".join(recorded), "\n".join(lines)))
    print("%d turns alike on both machines" % len(lines), flush=True)


if __name__ == "__main__":
    sys.exit(main())
