#!/usr/bin/env python3
"""A game told to end from outside ends within seconds, on any screen, with its files whole
and its match told: its X server killed (the display lost, as when the desktop logs out or the
server dies), its window destroyed by another program, or a hang-up, termination or interrupt
signal.

Each case (--case SCREEN-WAY) starts the game from a scratch copy of the game folder under an X
server of its own, drives it by real X input to a screen and ends it there one way:

  display    the X server killed: the game says why and ends at once, status 1
  close      its window destroyed (xdotool windowclose, as a window manager may): the same as a
             lost display, in its own words
  hangup     SIGHUP, term SIGTERM, interrupt SIGINT: the main loop ends at its next pass and the
             game ends by its ordinary road, status 128 + the signal

The process must end within a few seconds (stretched on a loaded machine); its console log
holds the line saying why, once, and ends with a whole line; its standard error holds it too.
A match's recording, TempRep.rep, plays back whole in vqsim. In a match the other machine, a
vqsim peer whose console log is written line by line, sees this one leave as a player leaves
(its link closed), not dropped for silence: as host the game is left by a vqsim client, during
the match (host: "the host is gone") or in its wait room (host-room: "the host closed the
connection"); as client it leaves a vqsim host ("Player : Logged Off").

The editor's cases start the mission editor the same way and end it on its first screen.

The match cases listen on the game's fixed port 20535, so no other test using it may run at once.

usage: abrupt_end_e2e.py GAME_FOLDER --case CASE --vqsim VQSIM [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh); a case ends within 60 seconds on an
idle machine (its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import os
import signal
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (Failure, Game, VqsimClient, host_with_vqsim_client, is_battlefield, is_menu, is_planning,
                        is_splash, is_squad_picker, is_statistics, is_wait_room, join_from_main_menu, new_turn_shown,
                        play_all, press_advance, read_text, remaining, start_run, to_main_menu, turn_number, wait)

WAYS = {
    "display": (1, "The connection to the display was lost: ending at once."),
    "hangup": (128 + signal.SIGHUP, "The terminal hung up (SIGHUP): ending."),
    "term": (128 + signal.SIGTERM, "Asked to terminate (SIGTERM): ending."),
    "interrupt": (128 + signal.SIGINT, "Interrupted (SIGINT): ending."),
    "close": (1, "The window was destroyed: ending at once."),
}
# The ways that end the game at once, its ordinary road cut.
AT_ONCE = ("display", "close")
# From the end asked for to the process gone, at most (stretched by PATIENCE): the game's bound
# on its ordinary end is 4 seconds, and its last words' 2 more.
END_SECONDS = 6.0
# The squad a client of vqsim's default two-squad map takes (the second, RED), in the squad
# picker.
CLIENT_SQUAD = (500, 210)


def end(game, way):
    """Ends the game the way named; the seconds until its process was gone."""
    asked = time.monotonic()
    if way == "display":
        game.xvfb.kill()
        game.xvfb.wait()
    elif way == "close":
        game.screen.xdotool("windowclose", game.screen.window)
    else:
        game.proc.send_signal({"hangup": signal.SIGHUP, "term": signal.SIGTERM, "interrupt": signal.SIGINT}[way])
    wait("the game's end", lambda: game.proc.poll() is not None, END_SECONDS)
    took = time.monotonic() - asked
    print("ended (%s) after %.1f s with status %d" % (way, took, game.proc.returncode), flush=True)
    return took


def check_said(game, way, log_file=True):
    """The status, and the line saying why, once, in the console log (which ends with a whole
    line) and on standard error."""
    status, line = WAYS[way]
    if game.proc.returncode != status:
        raise Failure("the game ended with status %d, not %d" % (game.proc.returncode, status))
    said = game.output()
    if line not in said:
        raise Failure("its standard error does not say: " + line)
    # A signal's end takes the ordinary road through the engine's teardown (its last line is
    # the window's closing), not cut short by the game's own bound: a teardown that hangs would
    # otherwise pass unseen. A cut after it comes at exit, where a sanitizer's leak check may
    # run long on a busy machine.
    if way not in AT_ONCE:
        closed, cut = said.find("Closing window"), said.find("did not end within")
        if closed < 0 or 0 <= cut < closed:
            raise Failure("its ordinary end did not finish:\n" + said[-2000:])
    if not log_file:
        return
    log = read_text(os.path.join(game.work, "Console.txt"))
    if log.count(line + "\n") != 1:
        raise Failure("its console log does not say once: %s\n%s" % (line, log[-2000:]))
    if not log.endswith("\n"):
        raise Failure("its console log ends in the middle of a line")


def check_recording(game, vqsim, turns):
    """TempRep.rep plays back whole in vqsim, at least `turns` turns of it."""
    replayed = subprocess.run([vqsim, "--replay", os.path.join(game.work, "TempRep.rep")], cwd=game.work,
                              capture_output=True, text=True, timeout=max(5.0, min(60.0, remaining())))
    played = [l for l in replayed.stdout.splitlines() if l.startswith("turn ")]
    if replayed.returncode != 0 or len(played) < turns:
        raise Failure("the recording does not play back whole (status %d, %d turns): %s"
                      % (replayed.returncode, len(played), replayed.stderr.strip()))


# ---- The screens ----

def to_menu(game):
    to_main_menu(game)


def to_wait_room(game):
    to_main_menu(game)
    game.click_until(400, 190, "wait room", is_wait_room)  # Solo Game


def to_replays(game):
    to_main_menu(game)
    game.click_until(400, 440, "replay list", lambda s: not is_menu(s))  # Replays


def to_battle(game):
    """A solo match two turns in: a turn on the way, the recording holding the turns before."""
    to_wait_room(game)
    game.click_until(590, 310, "battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)
    shown = [turn_number(game.screen)]
    press_advance(game.screen)
    advanced = new_turn_shown(shown)
    game.until("turn 2", advanced, timeout=60)
    press_advance(game.screen)


def to_statistics(game):
    to_battle(game)
    game.screen.key("Escape")
    game.until("statistics", is_statistics, timeout=30)


SCREENS = {"splash": None, "menu": to_menu, "wait-room": to_wait_room, "replays": to_replays, "battle": to_battle,
           "statistics": to_statistics}


def solo(args, screen, way):
    def play(keep):
        game = keep(Game(os.path.abspath(args.game_folder), args.shots), "the game's output")
        game.start()
        if SCREENS[screen] is None:
            game.until("splash", is_splash, timeout=40)
        else:
            SCREENS[screen](game)
        end(game, way)
        check_said(game, way)
        if screen in ("battle", "statistics"):
            check_recording(game, args.vqsim, 1)

    return play


# ---- A match with a vqsim peer ----

def as_host(args, way, in_match):
    """The game hosts, a vqsim client joins; the game ends during the first turn's planning, or
    in its wait room with the client listed."""
    def play(keep):
        source = os.path.abspath(args.game_folder)
        host = keep(Game(source, args.shots, "host-"), "the game's output")
        peer = keep(VqsimClient(source, args.vqsim), "vqsim")
        host.start()
        joiner = host_with_vqsim_client(host, peer, start_match=in_match)
        end(host, way)
        check_said(host, way)
        if in_match:
            check_recording(host, args.vqsim, 0)
        # The client hears of it at once, as a host leaving, and ends.
        wait("the vqsim client's end", lambda: joiner.poll() is not None, 20)
        said = peer.read("err.txt")
        if ("vqsim: the host is gone" if in_match else "vqsim: the host closed the connection") not in said:
            raise Failure("vqsim did not see the host leave: " + said)
        silence = [l for l in peer.read("Console.txt").splitlines() if "silent" in l or "kept the match waiting" in l]
        if silence:
            raise Failure("vqsim dropped the host for silence: " + "\n".join(silence))

    return play


def as_client(args, way):
    """A vqsim host, the game joins it by address and takes a squad; the game ends during the
    first turn's planning."""
    def play(keep):
        source = os.path.abspath(args.game_folder)
        client = keep(Game(source, args.shots, "client-"), "the game's output")
        peer = keep(VqsimClient(source, args.vqsim), "vqsim")
        hosting = peer.start("--host", "20535", "--players", "2", "--ships", "1", "--turns", "100", "--name", "Hosty")
        wait("vqsim hosting", lambda: "vqsim: hosting" in peer.read("err.txt") or hosting.poll() is not None, 20)
        client.start()
        to_main_menu(client)
        join_from_main_menu(client, 2)
        client.click_until(655, 250, "squad picker", is_squad_picker)  # the minimap
        client.click_until(*CLIENT_SQUAD, "squad taken", is_wait_room)
        client.screen.move(400, 100)
        # Ready: the host starts the match at once.
        client.click_until(590, 310, "battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=40)
        end(client, way)
        check_said(client, way)
        check_recording(client, args.vqsim, 0)
        # The host hears of it as of a player who left.
        wait("the leave on the vqsim host", lambda: "Player : Logged Off" in peer.read("Console.txt"), 10)
        dropped = [l for l in peer.read("Console.txt").splitlines() if " was dropped: " in l or "silent" in l]
        if dropped:
            raise Failure("vqsim dropped the game: " + "\n".join(dropped))

    return play


# ---- The mission editor ----

def editor(args, way):
    def play(keep):
        game = keep(Game(os.path.abspath(args.game_folder), args.shots, "editor-", copies=("Editor.exe",)),
                    "the editor's output")
        game.start(program="./Editor.exe")
        end(game, way)
        # The editor keeps no log file: its console's lines go to standard error.
        check_said(game, way, log_file=False)

    return play


def main():
    args = start_run(120.0, "--case", "--vqsim")
    if args is None:
        return 1
    screen, _, way = args.case.rpartition("-")
    if way not in WAYS:
        print("unknown way of ending in %s" % args.case)
        return 1
    if screen == "editor":
        play = editor(args, way)
    elif screen in ("host", "host-room"):
        play = as_host(args, way, screen == "host")
    elif screen == "client":
        play = as_client(args, way)
    elif screen in SCREENS:
        play = solo(args, screen, way)
    else:
        print("unknown screen in %s" % args.case)
        return 1
    return play_all(play, "%s: the game ended within seconds, saying why, its files whole" % args.case)


if __name__ == "__main__":
    sys.exit(main())
