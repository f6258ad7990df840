#!/usr/bin/env python3
"""Plays a two-machine match on loopback through the game's screens, as two players would.

Two games, each in a scratch folder of its own beside links to the game folder and under an
X server of its own: one hosts from the main menu, the other types 127.0.0.1 into the
address box and joins. Both reach one wait room and chat both ways; each takes a squad in
the squad picker, and each wait room shows both choices (the row in the squad's team colour
with its ship count, the name on the minimap); the client declares itself ready and the host
starts the match; both end two turns with ADVANCE; the host ends
the match with ESC and both reach the statistics screen. xdotool sends real X input; xwd
screenshots are checked by pixel probes and kept in --shots (host-*.ppm, client-*.ppm).

The host listens on the game's fixed port 20535, so no other test using it may run at once.

usage: two_machines_e2e.py GAME_FOLDER [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 125 seconds on an idle machine
(its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import os
import sys

sys.dont_write_bytecode = True  # nothing written into the source tree
from e2e_common import (START_BUTTON, Failure, Game, blue_line, bright, button_disabled, button_enabled, is_battlefield,
                        is_planning, is_squad_picker, is_statistics, is_wait_room, act_until, handed_over,
                        join_from_main_menu, new_turn_shown, players_listed, press_advance, ready_shown, start_run,
                        to_main_menu, turn_number)

# The wait room's frame rate button (content/gui/WaitRoom.rects).
FPS_BUTTON = (660, 344, 760, 376)

# The default map of two squads: squad 0 (GREEN) at (0, 300) of the world, squad 1 (RED) at
# (0, -300). Their centres in the squad picker's map (200, 0)-(800, 600), and where a holder's
# name starts on the wait room's minimap (520, 10)-(790, 280).
PICKER_SQUAD = {0: (500, 390), 1: (500, 210)}
MINIMAP_NAME = {0: (655, 185), 1: (655, 104)}
TEAM = {0: "green", 1: "red"}


def main():
    args = start_run(120.0)
    if args is None:
        return 1

    source = os.path.abspath(args.game_folder)
    games = []
    try:
        host = Game(source, args.shots, "host-")
        games.append(host)
        client = Game(source, args.shots, "client-")
        games.append(client)
        host.start()
        client.start()
        run(host, client)
        print("two-machine match played through")
        return 0
    except Failure as e:
        print("FAIL:", e)
        for game, title in zip(games, ("the host's output", "the client's output")):
            game.print_output(title)
        return 1
    finally:
        for game in games:
            game.close()


def label(s, box):
    """The bright pixels of a button's label, as a comparable set."""
    x0, y0, x1, y1 = box
    return frozenset((x, y) for y in range(y0 + 4, y1 - 4) for x in range(x0 + 12, x1 - 4)
                     if min(s.pixel(x, y)) > 150)


def coloured(s, x0, y0, x1, y1, team):
    """The pixels of a box in a team's colour: GREEN (0, 1, 0) or RED (1, 0, 0)."""
    n = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            r, g, b = s.pixel(x, y)
            main, other = (g, r) if team == "green" else (r, g)
            n += 1 if main > 150 and other < 90 and b < 90 else 0
    return n


def white(s, x0, y0, x1, y1):
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if min(s.pixel(x, y)) > 180)


def shows_choice(player, squad):
    """The wait room shows that the player (its row in the list) holds the squad: the row's
    name and "3 Ships" in the team's colour, and a name on the minimap at the squad."""
    def test(s):
        top = 190 + 19 * player
        x, y = MINIMAP_NAME[squad]
        return (coloured(s, 30, top, 180, top + 15, TEAM[squad]) > 60
                and coloured(s, 190, top, 240, top + 15, TEAM[squad]) > 30
                and white(s, x, y, x + 45, y + 14) > 30)
    return test


def wait_room_back(s):
    # The chat box's frame (the Start button may be disabled here).
    return blue_line(s, 20, 490, 10) > 400


def pick_squad(game, squad):
    """The minimap opens the squad picker; a click on the squad takes it (on a client, once
    the host has answered), and the picker closes."""
    game.click_until(655, 250, "squad picker", is_squad_picker)
    x, y = PICKER_SQUAD[squad]
    game.click_until(x, y, "squad %d taken" % squad, wait_room_back)


def chat_bottom(s):
    """The white pixels of the newest chat line, at the bottom of the chat box."""
    return frozenset((x, y) for y in range(141, 159) for x in range(12, 498) if min(s.pixel(x, y)) > 150)


def say(sender, receiver, text):
    before = chat_bottom(sender.screen)
    sender.screen.type(text)
    sender.screen.key("Return")
    seen = []

    def sent(s):
        seen.append(chat_bottom(s))
        return len(seen) >= 2 and seen[-1] == seen[-2] and seen[-1] and seen[-1] != before

    sender.until("chat line sent", sent)
    line = seen[-1]
    receiver.until("chat line received", lambda s: chat_bottom(s) == line)


def run(host, client):
    to_main_menu(host)
    to_main_menu(client)

    host.click_until(400, 240, "wait room", lambda s: is_wait_room(s) and players_listed(1)(s))  # Host Game

    join_from_main_menu(client, 2)
    host.until("client listed", players_listed(2))

    # Only the host changes the settings: the client's buttons are disabled, and a click on
    # one changes nothing on either machine (looked at again once the chat has gone both
    # ways after it, so that any message the click sent would have arrived).
    client.until("settings disabled", lambda s: button_disabled(s, FPS_BUTTON))
    host.until("settings enabled", lambda s: button_enabled(s, FPS_BUTTON))
    host_fps, client_fps = label(host.screen, FPS_BUTTON), label(client.screen, FPS_BUTTON)
    client.screen.click(710, 360)  # the frame rate's button
    client.screen.move(400, 100)

    # Chat both ways: the line each sends shows at the bottom of its own chat box, and then
    # the same line (both players are named "Player") at the bottom of the other's.
    say(client, host, "hello from the client")
    say(host, client, "hello from the host")

    client.until("the setting unchanged after a click",
                 lambda s: button_disabled(s, FPS_BUTTON) and label(s, FPS_BUTTON) == client_fps, timeout=3)
    host.until("the host's setting unchanged", lambda s: label(s, FPS_BUTTON) == host_fps, timeout=3)

    # The host takes RED, the client GREEN: both wait rooms show both choices.
    host.screen.move(400, 100)
    client.screen.move(400, 100)
    pick_squad(host, 1)
    host.screen.move(400, 100)
    host.until("the host's own choice", shows_choice(0, 1))
    client.until("the host's choice on the client", shows_choice(0, 1))
    pick_squad(client, 0)
    client.screen.move(400, 100)
    client.until("the client's own choice", lambda s: shows_choice(1, 0)(s) and shows_choice(0, 1)(s))
    host.until("the client's choice on the host", lambda s: shows_choice(1, 0)(s) and shows_choice(0, 1)(s))

    # The host can start once the client is ready.
    host.screen.move(400, 100)
    host.until("start waiting for the client", lambda s: button_disabled(s, START_BUTTON))
    client.click_until(590, 310, "ready", ready_shown)
    host.until("start enabled", lambda s: button_enabled(s, START_BUTTON))
    host.click_until(590, 310, "battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)
    client.until("battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)

    # A turn ends when both have pressed ADVANCE (well before the planning clock runs out):
    # both counters move on. Their pixels are not compared between the machines: each camera
    # shows its own squad, with other stars behind the counter.
    shown = {host: [turn_number(host.screen)], client: [turn_number(client.screen)]}
    if not shown[host][0] or not shown[client][0]:
        raise Failure("no turn counter on the battlefield")
    for turn in (2, 3):
        for game in (host, client):
            act_until(game.screen, lambda: press_advance(game.screen), "plan handed over %d" % turn,
                      handed_over(shown[game]), game.proc)
        for game in (host, client):
            advanced = new_turn_shown(shown[game])
            game.until("turn %d" % turn, advanced, timeout=60)
            shown[game].append(advanced.seen[-1])

    # The host ends the match for both.
    host.screen.key("Escape")
    host.until("statistics", is_statistics)
    client.until("statistics", is_statistics)


if __name__ == "__main__":
    sys.exit(main())
