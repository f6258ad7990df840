#!/usr/bin/env python3
"""Updates the game's main program through the lobby the way a player meets it.

A copy of the game folder (the two programs copied, the data linked) is started under an X
server of its own. Through the screens, with real X input, the player logs in to the lobby
fixture server; the server's update check offers a new "Vorquill.exe" (the game program with
a few bytes added, so that it runs as the game and is known by its bytes). The game downloads
it and ends, "Launcher.exe" puts it in place and starts it, and the test finds the new
program running from the game folder, shows the splash screen, and that no update file is
left behind. Screenshots are kept in the folder given by --shots (PPM).

usage: self_update_e2e.py GAME_FOLDER [--shots DIR]

It needs Xvfb, xdotool and xwd (tools/install-deps.sh) and ends within 90 seconds on an idle machine
(its limits stretch on a loaded one: PATIENCE in e2e_common.py).
"""
import argparse
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing written into the source tree
# The display, input and screenshot helpers the end-to-end tests share.
from e2e_common import (PATIENCE, Failure, Screen, bright, is_menu, is_splash, remaining, set_deadline, start_xvfb,
                        until, wait)

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "lobby_server.py")
PROGRAMS = ("Vorquill.exe", "Launcher.exe")
# Added to the end of the game program: the loader ignores it, the checksum does not.
NEW_PROGRAM_TAIL = b"\0new main program from the lobby\0"


def read_log(path):
    try:
        with open(path) as f:
            return [json.loads(line) for line in f if line.strip()]
    except (OSError, ValueError):
        return []


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def processes_in(folder):
    """The ids of the processes whose working folder is `folder`."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/cwd" % entry) == folder:
                found.append(int(entry))
        except OSError:
            pass
    return found


def running_program(pid):
    """The bytes' digest of the program a process runs, or None once it has gone."""
    try:
        return digest("/proc/%d/exe" % pid)
    except OSError:
        return None


def is_login_page(s):
    # The two text boxes of the login page, where the menu has none, and no emblem above.
    return bright(s, 302, 203, 518, 217, level=25) > 200 and not is_menu(s) and not is_splash(s)


def main():
    set_deadline(85.0)
    parser = argparse.ArgumentParser()
    parser.add_argument("game_folder")
    parser.add_argument("--shots", default="")
    args = parser.parse_args()
    source = os.path.abspath(args.game_folder)
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    for tool in ("Xvfb", "xdotool", "xwd"):
        if shutil.which(tool) is None:
            print("missing %s: run tools/install-deps.sh" % tool)
            return 1

    scratch = tempfile.mkdtemp(prefix="vq-e2e-update-")
    work = os.path.join(scratch, "game")
    os.mkdir(work)
    xvfb, display = start_xvfb()
    server = game = None
    try:
        for name in os.listdir(source):
            if name in PROGRAMS:
                shutil.copy2(os.path.join(source, name), os.path.join(work, name))
            else:
                os.symlink(os.path.join(source, name), os.path.join(work, name))
        offered = os.path.join(scratch, "offered-Vorquill.exe")
        shutil.copy2(os.path.join(work, "Vorquill.exe"), offered)
        with open(offered, "ab") as f:
            f.write(NEW_PROGRAM_TAIL)
        old_program, new_program = digest(os.path.join(work, "Vorquill.exe")), digest(offered)

        scenario = os.path.join(scratch, "scenario.json")
        with open(scenario, "w") as f:
            json.dump({"files": {"Vorquill.exe": {"path": offered}}}, f)
        port_file = os.path.join(scratch, "port.txt")
        server_log = os.path.join(scratch, "server.log")
        server = subprocess.Popen([sys.executable, FIXTURE, "--scenario", scenario, "--port-file", port_file,
                                   "--log", server_log], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait("the lobby server", lambda: os.path.exists(port_file), 30)
        with open(port_file) as f:
            port = int(f.read())

        env = dict(os.environ, DISPLAY=display, VQ_MSGBOX="log", ALSOFT_DRIVERS="null",
                   VQ_LOBBY="127.0.0.1:%d" % port)
        env.pop("VQ_INPUT_ALWAYS_ACTIVE", None)
        output = os.path.join(scratch, "game-output.txt")
        with open(output, "wb") as log:
            game = subprocess.Popen(["./Vorquill.exe"], cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT)
        screen = Screen(display, args.shots)
        screen.find_window(game)
        run(screen, game, server_log, work, old_program, new_program)
        print("the new main program was downloaded, put in place and started")
        return 0
    except Failure as e:
        print("FAIL:", e)
        try:
            with open(os.path.join(scratch, "game-output.txt"), "rb") as f:
                sys.stdout.write(f.read()[-3000:].decode(errors="replace"))
        except OSError:
            pass
        return 1
    finally:
        if game is not None and game.poll() is None:
            game.kill()
            game.wait()
        # The launcher and the game it started are no children of this script.
        for pid in processes_in(work):
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if server is not None:
            server.kill()
            server.wait()
        xvfb.terminate()
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
        shutil.rmtree(scratch, ignore_errors=True)


def run(screen, game, server_log, work, old_program, new_program):
    until(screen, "splash", is_splash, game, timeout=30)
    screen.click(600, 420)
    until(screen, "main menu", is_menu, game)
    screen.click(400, 340)  # Lobby
    until(screen, "login page", is_login_page, game)
    screen.click(410, 240)  # the password box; the name box holds "Player"
    screen.focus()
    screen.xdotool("type", "--delay", "60", "e2e")
    screen.grab()
    screen.save("login-typed")
    # Return leaves the box; while a box has the keyboard, a click elsewhere only ends that:
    # a busy game may take the click before the Return, and then it is clicked again.
    screen.key("Return")
    end = time.monotonic() + min(30 * PATIENCE, remaining())
    logins = []
    while not logins:
        if time.monotonic() > end:
            raise Failure("no login at the lobby server")
        screen.click(460, 330)  # Log in
        again = time.monotonic() + 8
        while not logins and time.monotonic() < again:
            logins = [e for e in read_log(server_log) if e.get("event") == "login"]
            time.sleep(0.1)
    if logins[0].get("name") != "Player":
        raise Failure("logged in as %r" % logins[0].get("name"))

    # The update check sends the new program; the game takes it and ends by itself.
    end = time.monotonic() + min(40 * PATIENCE, remaining())
    while game.poll() is None and time.monotonic() < end:
        try:
            screen.grab()
            screen.save("last-frame-before-the-update")
        except (Failure, subprocess.TimeoutExpired):
            pass  # the window went as the game ended
        time.sleep(0.3)
    if game.poll() is None:
        screen.save("FAILED-update")
        raise Failure("the game did not end for its update")
    if game.returncode != 0:
        raise Failure("the game ended with %d for its update" % game.returncode)
    sent = [e for e in read_log(server_log) if e.get("event") == "sent" and e.get("type") == 14]
    if not sent:
        raise Failure("the server sent no file")

    # The launcher waits for the old game, puts the new program in place and becomes it.
    def new_game():
        for pid in processes_in(work):
            if running_program(pid) == new_program:
                return pid
        return None

    pid = wait("the new program to start", new_game, 20)
    if digest(os.path.join(work, "Vorquill.exe")) != new_program:
        raise Failure("Vorquill.exe is not the downloaded program")
    if old_program == new_program:
        raise Failure("the downloaded program cannot be told from the old one")
    if not os.access(os.path.join(work, "Vorquill.exe"), os.X_OK):
        raise Failure("the new Vorquill.exe is not executable")

    class Started:
        """The new game as the screen helpers see a game."""

        returncode = None

        def __init__(self, pid):
            self.pid = pid

        def poll(self):
            if running_program(self.pid) is None:
                self.returncode = -1
            return self.returncode

    started = Started(pid)
    screen.find_window(started)
    until(screen, "splash of the new program", is_splash, started, timeout=20)
    left = sorted(n for n in os.listdir(work) if n.startswith("VQUpdate") or n.endswith((".vqpart", ".vqnew")))
    if left:
        raise Failure("update files left behind: " + ", ".join(left))


if __name__ == "__main__":
    sys.exit(main())
