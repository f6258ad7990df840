#!/usr/bin/env python3
"""While a turn waits for an idle player, every machine shows a notice naming that player for
the whole wait, and the line saying it comes once.

The real game hosts a sandbox (a mission with a script: its planning clock is held, and a
turn starts only once every player has handed its plan over); a vqsim client joins it by
address as "Idler", which never hands a plan over (`--idle`), and a second real game joins
by address and takes the third squad. Both games' players hand their plans over with ADVANCE.
Once the idler's planning time and a plan's transit have passed (49 seconds into the first
turn with one ship), both games show "Turn 1 is waiting for Idler." beside the clock, the
name in the idler's team colour, on a ground of its own. Both screens are looked at again
and again for 45 seconds, through two of the notice's repeat periods (20 s): every shot shows
the notice, its text the same in each. The line itself comes once: each game's chat box
shows it once, and the vqsim client's console holds it once, naming its own player "you".

The host listens on the game's fixed port 20535, so no other test using it may run at once.

usage: waiting_line_e2e.py GAME_FOLDER --vqsim VQSIM --vqmission VQMISSION [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 240 seconds on an idle machine
(its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import os
import sys
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (PARKED, PATIENCE, START_BUTTON, Failure, Game, VqsimClient, act_until, build_mission,
                        button_enabled, clock_standing, first_cell_selected, is_battlefield, is_browser, is_menu,
                        is_planning, is_splash, is_squad_picker, is_wait_room, join_from_main_menu, play_all,
                        players_listed, press_advance, ready_shown, remaining, start_run, to_main_menu, wait)

# Two fleets of one ship, far apart; the script does nothing but make the match a sandbox.
SANDBOX = {
    "gameType": "Last Man Standing",
    "squads": [{"position": [-600, 0], "facing": [1, 0], "ships": 1, "types": ["Fighter"], "team": "GREEN", "id": "HOST"},
               {"position": [600, 0], "facing": [-1, 0], "ships": 1, "types": ["Fighter"], "team": "RED", "id": "IDLE"},
               # The second game's.
               {"position": [0, 600], "facing": [0, -1], "ships": 1, "types": ["Fighter"], "team": "BLUE", "id": "GUEST"}],
    "scripts": ["AQuiet.txt"],
}
SCRIPT = "EveryTurn(turn)\n{\n}\n"
# The line as the idler's own machine says it.
OWN_LINE = "Turn 1 is waiting for you."
# The newest line of the chat log, at the bottom of its box.
CHAT_ROW = (206, 552, 638, 575)
# The notice's first row, beside the clock (game/screens/BattleViewInternal.h), and where the
# squad picker shows the guest's squad (the field 600 pixels wide at (500, 300)).
NOTICE_ROW = (462, 2, 798, 22)
GUEST_SQUAD = (500, 480)
# How long both screens are watched once the notice shows: past two repeat periods.
WATCH = 45.0


def main():
    args = start_run(235.0, "--vqsim", "--vqmission")
    if args is None:
        return 1
    source = os.path.abspath(args.game_folder)

    def play(keep):
        host = keep(Game(source, args.shots, "host-"), "the game's output")
        guest = keep(Game(source, args.shots, "guest-"), "the second game's output")
        idler = keep(VqsimClient(source, args.vqsim), "vqsim")
        with open(os.path.join(host.work, "AQuiet.txt"), "w") as f:
            f.write(SCRIPT)
        build_mission(args.vqmission, SANDBOX, host, "AQuiet")
        host.start()
        guest.start()
        run(host, idler, guest)

    return play_all(play, "the wait was in sight on every screen for its whole length, and said once")


def chat_text(s):
    """The bright pixels of the newest chat line: a line said within the last five seconds."""
    x0, y0, x1, y1 = CHAT_ROW
    return frozenset((x, y) for y in range(y0, y1) for x in range(x0, x1) if min(s.pixel(x, y)) >= 200)


def notice_text(s):
    """The white text of the notice's first row, on its ground: an empty set when no notice
    stands there (no ground at its left end, or no name in the idler's team colour)."""
    x0, y0, x1, y1 = NOTICE_ROW

    def slate(p):
        return 15 <= p[0] <= 80 and 25 <= p[1] <= 95 and 40 <= p[2] <= 120

    ground = sum(1 for y in range(y0 + 3, y1 - 3) for x in range(x0 + 2, x0 + 4) if slate(s.pixel(x, y)))
    red = sum(1 for y in range(y0, y1) for x in range(x0, x1)
              if s.pixel(x, y)[0] >= 200 and s.pixel(x, y)[1] <= 140 and s.pixel(x, y)[2] <= 140)
    if ground < 20 or red < 15:
        return frozenset()
    return frozenset((x, y) for y in range(y0, y1) for x in range(x0, x1) if min(s.pixel(x, y)) >= 200)


def said(vqsim):
    return vqsim.read("Console.txt").count(OWN_LINE)


def run(host, idler, guest):
    screen = host.screen
    host.until("splash", is_splash, timeout=40)
    host.click_until(600, 420, "main menu", is_menu)  # anywhere
    to_main_menu(guest)  # before its splash goes on by itself
    host.click_until(400, 240, "wait room", lambda s: is_wait_room(s) and players_listed(1)(s))  # Host Game
    host.click_until(710, 310, "mission browser", is_browser)  # Load Mission
    host.click_until(150, 150, "the sandbox selected", first_cell_selected)
    screen.click(400, 575)  # Open
    host.until("wait room with the sandbox", is_wait_room)

    client = idler.start("--join", "127.0.0.1:20535", "--idle", "--name", "Idler")
    screen.move(400, 100)
    host.until("the idler listed", players_listed(2), timeout=30)
    # The second game joins, takes the third squad and is ready.
    join_from_main_menu(guest, 3)
    guest.click_until(655, 250, "squad picker", is_squad_picker)  # the minimap
    guest.click_until(*GUEST_SQUAD, "the guest's squad taken", is_wait_room)
    guest.screen.move(400, 100)
    guest.click_until(590, 310, "ready", ready_shown)
    host.until("start enabled", lambda s: button_enabled(s, START_BUTTON), timeout=30)
    host.click_until(590, 310, "battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)
    # The host's own plan goes after the start's countdown (a sandbox's clock then stands at its
    # limit): the turn then waits for the idler.
    screen.move(*PARKED)
    host.until("the start's countdown over", clock_standing(), timeout=30)
    act_until(screen, lambda: press_advance(screen), "the host's plan handed over", lambda s: not is_planning(s),
              host.proc)

    guest.until("the guest's battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)
    guest.screen.move(*PARKED)
    # Its ADVANCE takes no click while the start's countdown runs: pressed again until it has.
    act_until(guest.screen, lambda: press_advance(guest.screen), "the guest's plan handed over",
              lambda s: not is_planning(s), guest.proc)

    # Both screens are looked at until the notice stands on both, and then for the watch: every
    # shot shows it, the same text each time; each chat box shows the line once.
    games = {"host": host, "guest": guest}
    texts = {name: set() for name in games}
    chat = {name: [] for name in games}
    last_chat = {name: frozenset() for name in games}
    first = None
    shots = 0
    patience = 80 * PATIENCE
    end = time.monotonic() + patience
    while remaining() > 0:
        now = time.monotonic()
        if first is None and now > end:
            raise Failure("the notice never stood on both screens")
        if first is not None and now - first >= WATCH:
            break
        shown = {}
        for name, game in games.items():
            if game.proc.poll() is not None:
                raise Failure("the %s's game ended while the turn waited" % name)
            game.screen.grab()
            shown[name] = notice_text(game.screen)
            line = chat_text(game.screen)
            if line and not last_chat[name]:
                chat[name].append(now)
            last_chat[name] = line
        if first is None:
            if all(shown.values()):
                first = now
                print("the notice stands on both screens, %.1f s after the plans" % (now - (end - patience)), flush=True)
            else:
                continue
        for name, text in shown.items():
            if not text:
                games[name].screen.save("FAILED-no-notice")
                raise Failure("the %s's screen lost the notice %.1f s into the wait" % (name, now - first))
            texts[name].add(text)
        if now - first >= shots * WATCH / 4:
            shots += 1
            for name, game in games.items():
                game.screen.save("notice-%d" % shots)
    for name in games:
        if len(texts[name]) != 1:
            raise Failure("the %s's notice changed while the turn waited (%d texts)" % (name, len(texts[name])))
        if len(chat[name]) != 1:
            raise Failure("the %s's chat box showed a new line %d times while the turn waited" % (name, len(chat[name])))
    wait("the line on the idler's machine", lambda: said(idler) >= 1, 20)
    if said(idler) != 1:
        raise Failure("the idler's console holds the line %d times" % said(idler))
    if client.poll() is not None:
        raise Failure("the idler's vqsim ended with %d while the turn waited" % client.returncode)
    print("the notice stood %.0f s on both screens in %d shots each; the line said once" % (WATCH, shots), flush=True)


if __name__ == "__main__":
    sys.exit(main())
