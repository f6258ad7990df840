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
import shutil
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (START_BUTTON, Failure, Game, act_until, button_enabled, handed_over, is_battlefield, is_menu,
                        is_planning, is_splash, is_statistics, is_wait_room, new_turn_shown, players_listed,
                        press_advance, remaining, start_run, turn_number, wait)

TURNS = 3


def turn_lines(text):
    return [line for line in text.splitlines() if line.startswith("turn ")]


def main():
    args = start_run(120.0, "--vqsim")
    if args is None:
        return 1

    source = os.path.abspath(args.game_folder)
    client_dir = tempfile.mkdtemp(prefix="vq-e2e-vqsim-")
    host = None
    client = []  # the vqsim process, once started
    try:
        # The client's folder holds the same game data as the host's, and nothing else of it.
        os.symlink(os.path.join(source, "GameData.dat"), os.path.join(client_dir, "GameData.dat"))
        host = Game(source, args.shots, "host-")
        host.start()
        run(host, args.vqsim, client_dir, client)
        print("the game and a vqsim client played a match through")
        return 0
    except Failure as e:
        print("FAIL:", e)
        if host is not None:
            host.print_output("the game's output")
        for name in ("out.txt", "err.txt", "Console.txt"):
            try:
                with open(os.path.join(client_dir, name), "rb") as f:
                    sys.stdout.write("---- vqsim %s ----\n%s\n" % (name, f.read()[-3000:].decode(errors="replace")))
            except OSError:
                pass
        return 1
    finally:
        for proc in client:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        if host is not None:
            host.close()
        shutil.rmtree(client_dir, ignore_errors=True)


def run(host, vqsim, client_dir, started):
    host.until("splash", is_splash, timeout=40)
    host.click_until(600, 420, "main menu", is_menu)  # anywhere
    host.click_until(400, 240, "wait room", lambda s: is_wait_room(s) and players_listed(1)(s))  # Host Game

    with open(os.path.join(client_dir, "out.txt"), "wb") as out, open(os.path.join(client_dir, "err.txt"), "wb") as err:
        client = subprocess.Popen([vqsim, "--join", "127.0.0.1:20535"], cwd=client_dir, stdout=out, stderr=err)
    started.append(client)

    # The joiner's fingerprint is taken, it is listed, takes its squad and declares itself ready.
    host.screen.move(400, 100)
    host.until("the vqsim client listed", players_listed(2), timeout=30)
    host.until("start enabled", lambda s: button_enabled(s, START_BUTTON), timeout=30)
    host.click_until(590, 310, "battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)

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
    wait("the vqsim client's end", lambda: client.poll() is not None, 30)
    output = read(os.path.join(client_dir, "out.txt"))
    if client.returncode != 0:
        raise Failure("vqsim ended with %d" % client.returncode)
    if "end turns=" not in output:
        raise Failure("vqsim printed no end line")
    lines = turn_lines(output)
    if len(lines) < TURNS:
        raise Failure("vqsim played %d turns, the game %d" % (len(lines), TURNS))

    # The game's recording of the match, played back by vqsim: the same world every turn.
    replayed = subprocess.run([vqsim, "--replay", os.path.join(host.work, "TempRep.rep")], cwd=client_dir,
                              capture_output=True, text=True, timeout=max(5.0, min(60.0, remaining())))
    if replayed.returncode != 0:
        raise Failure("vqsim could not play the game's recording back: %s" % replayed.stderr.strip())
    recorded = turn_lines(replayed.stdout)
    if recorded[:len(lines)] != lines or len(recorded) > len(lines) + 1:
        raise Failure("the game's recording and the vqsim client differ:\n%s\n--\n%s"
                      % ("\n".join(recorded), "\n".join(lines)))
    print("%d turns alike on both machines" % len(lines), flush=True)


def read(path):
    with open(path, "rb") as f:
        return f.read().decode(errors="replace")


if __name__ == "__main__":
    sys.exit(main())
