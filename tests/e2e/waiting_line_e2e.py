#!/usr/bin/env python3
"""While a turn waits for an idle player, the line naming that player is said again, on every
machine.

The real game hosts a sandbox (a mission with a script: its planning clock is held, and a
turn starts only once every player has handed its plan over) and a vqsim client joins it by
address as "Idler", which never hands a plan over (`--idle`). The host's player hands its
plan over with ADVANCE. Once the idler's planning time and a plan's transit have passed (49
seconds into the first turn with one ship), the host says "Turn 1 is waiting for Idler.", and
says it again while the turn waits: the host's chat box shows the same line twice, at least
15 seconds apart (a chat line fades in six), and the vqsim client's console holds it twice.

The host listens on the game's fixed port 20535, so no other test using it may run at once.

usage: waiting_line_e2e.py GAME_FOLDER --vqsim VQSIM --vqmission VQMISSION [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 165 seconds on an idle machine
(its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (PATIENCE, START_BUTTON, Failure, Game, act_until, button_enabled, clock_standing,
                        first_cell_selected, is_battlefield, is_browser, is_menu, is_planning, is_splash, is_wait_room,
                        players_listed, press_advance, remaining, start_run, wait)

# Two fleets of one ship, far apart; the script does nothing but make the match a sandbox.
SANDBOX = {
    "gameType": "Last Man Standing",
    "squads": [{"position": [-600, 0], "facing": [1, 0], "ships": 1, "types": ["Fighter"], "team": "GREEN", "id": "HOST"},
               {"position": [600, 0], "facing": [-1, 0], "ships": 1, "types": ["Fighter"], "team": "RED", "id": "IDLE"}],
    "scripts": ["AQuiet.txt"],
}
SCRIPT = "EveryTurn(turn)\n{\n}\n"
LINE = "Turn 1 is waiting for Idler."
# The newest line of the chat log, at the bottom of its box.
CHAT_ROW = (206, 552, 638, 575)


def main():
    args = start_run(160.0, "--vqsim", "--vqmission")
    if args is None:
        return 1
    source = os.path.abspath(args.game_folder)
    client_dir = tempfile.mkdtemp(prefix="vq-e2e-vqsim-")
    host = None
    client = []
    try:
        os.symlink(os.path.join(source, "GameData.dat"), os.path.join(client_dir, "GameData.dat"))
        host = Game(source, args.shots, "host-")
        build(host, args.vqmission)
        host.start()
        run(host, os.path.abspath(args.vqsim), client_dir, client)
        print("the waiting line was said again on every machine")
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


def build(game, vqmission):
    with open(os.path.join(game.work, "AQuiet.txt"), "w") as f:
        f.write(SCRIPT)
    json_path = os.path.join(game.work, "AQuiet.json")
    with open(json_path, "w") as f:
        json.dump(SANDBOX, f)
    built = subprocess.run([vqmission, "build", json_path, os.path.join(game.work, "AQuiet.mis")],
                           capture_output=True, text=True)
    if built.returncode != 0:
        raise Failure("vqmission: " + built.stdout + built.stderr)


def chat_text(s):
    """The bright pixels of the newest chat line: a line said within the last five seconds."""
    x0, y0, x1, y1 = CHAT_ROW
    return frozenset((x, y) for y in range(y0, y1) for x in range(x0, x1) if min(s.pixel(x, y)) >= 200)


def said(folder):
    try:
        with open(os.path.join(folder, "Console.txt"), "rb") as f:
            return f.read().decode(errors="replace").count(LINE)
    except OSError:
        return 0


def run(host, vqsim, client_dir, started):
    screen = host.screen
    host.until("splash", is_splash, timeout=40)
    host.click_until(600, 420, "main menu", is_menu)  # anywhere
    host.click_until(400, 240, "wait room", lambda s: is_wait_room(s) and players_listed(1)(s))  # Host Game
    host.click_until(710, 310, "mission browser", is_browser)  # Load Mission
    host.click_until(150, 150, "the sandbox selected", first_cell_selected)
    screen.click(400, 575)  # Open
    host.until("wait room with the sandbox", is_wait_room)

    with open(os.path.join(client_dir, "out.txt"), "wb") as out, open(os.path.join(client_dir, "err.txt"), "wb") as err:
        client = subprocess.Popen([vqsim, "--join", "127.0.0.1:20535", "--idle", "--name", "Idler"], cwd=client_dir,
                                  stdout=out, stderr=err)
    started.append(client)
    screen.move(400, 100)
    host.until("the idler listed", players_listed(2), timeout=30)
    host.until("start enabled", lambda s: button_enabled(s, START_BUTTON), timeout=30)
    host.click_until(590, 310, "battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)
    # The host's own plan goes after the start's countdown (a sandbox's clock then stands at its
    # limit): the turn then waits for the idler.
    screen.move(400, 596)
    host.until("the start's countdown over", clock_standing(), timeout=30)
    act_until(screen, lambda: press_advance(screen), "the host's plan handed over", lambda s: not is_planning(s),
              host.proc)

    # The host's own log is written in batches: its screen tells when the line is said. Each
    # time the newest chat line shows the same text, after the last had faded.
    shown = []
    last = frozenset()
    end = time.monotonic() + min(80 * PATIENCE, remaining())
    while len(shown) < 2 and time.monotonic() < end and remaining() > 0:
        if host.proc.poll() is not None:
            raise Failure("the game ended while the turn waited")
        screen.grab()
        text = chat_text(screen)
        if text and not last:
            shown.append((time.monotonic(), text))
            screen.save("waiting-line-%d" % len(shown))
        last = text
        time.sleep(0.3)
    if len(shown) < 2:
        raise Failure("the host's chat box showed a line %d times while the turn waited" % len(shown))
    gap = shown[1][0] - shown[0][0]
    if gap < 15:
        raise Failure("a line came again after %.1f s: as if said at every check" % gap)
    if shown[0][1] != shown[1][1]:
        raise Failure("the two lines differ (%d and %d pixels)" % (len(shown[0][1]), len(shown[1][1])))
    wait("the line twice on the idler's machine", lambda: said(client_dir) >= 2, 20)
    if client.poll() is not None:
        raise Failure("the idler's vqsim ended with %d while the turn waited" % client.returncode)
    print("said %.1f s apart, on both machines" % gap, flush=True)


if __name__ == "__main__":
    sys.exit(main())
