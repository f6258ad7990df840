"""What the end-to-end tests share: a game started from a scratch copy of the game folder
under an X server of its own, real X input through xdotool, xwd screenshots read into RGB
rows, waits on what the screen shows, and the pixel probes that tell the game's pages apart.

Every wait is bounded by one deadline for the whole run (set_deadline), so a test that goes
wrong ends in time with the screenshot it was waiting on saved as FAILED-<what>.ppm.
"""
import argparse
import json
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time


def default_end_signals():
    """In a started program: the signals that end a program as they are at a shell's prompt,
    whatever the test was run under (a background job ignores the interrupt, nohup the
    hang-up); the tests that end a program with one would otherwise wait for ever."""
    for s in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
        signal.signal(s, signal.SIG_DFL)


TOOLS = ("Xvfb", "xdotool", "xwd")

# The time limits only end a wait that failed. A loaded machine (a whole suite run beside
# other work) takes many times longer to start a game and draw its pages than an idle one:
# every limit of a run is stretched by this factor.
PATIENCE = 3.0

_started = time.monotonic()
_deadline = _started + 85.0 * PATIENCE


class Failure(Exception):
    pass


def set_deadline(seconds, stretch=True):
    """The whole run's deadline, `seconds` from now: stretched by PATIENCE, unless `stretch` is
    false (a run that promises a person its time in minutes keeps to them on any machine)."""
    global _deadline
    _deadline = time.monotonic() + seconds * (PATIENCE if stretch else 1.0)


def remaining():
    return _deadline - time.monotonic()


def read_text(path):
    """A file's text (its bytes read as UTF-8, a bad one replaced), "" when it is not there."""
    try:
        with open(path, "rb") as f:
            return f.read().decode(errors="replace")
    except OSError:
        return ""


def missing_tools():
    """The first of the needed programs that is not installed, or None."""
    for tool in TOOLS:
        if shutil.which(tool) is None:
            return tool
    return None


def start_run(seconds, *required, stretch=True):
    """A test's start: its deadline (set_deadline), its arguments (the game folder, --shots and
    the required options named) and its tools. The arguments, or None when a tool is missing
    (said)."""
    set_deadline(seconds, stretch)
    parser = argparse.ArgumentParser()
    parser.add_argument("game_folder")
    for option in required:
        parser.add_argument(option, required=True)
    parser.add_argument("--shots", default="")
    args = parser.parse_args()
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    tool = missing_tools()
    if tool is not None:
        print("missing %s: run tools/install-deps.sh" % tool)
        return None
    return args


def start_xvfb():
    """Starts Xvfb on a free display number it picks itself; returns (process, ':N')."""
    r, w = os.pipe()
    proc = subprocess.Popen(
        ["Xvfb", "-displayfd", str(w), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    number = b""
    end = time.monotonic() + 20 * PATIENCE
    while not number.endswith(b"\n") and time.monotonic() < end:
        chunk = os.read(r, 16)
        if not chunk:
            break
        number += chunk
    os.close(r)
    if not number.strip():
        proc.kill()
        raise Failure("Xvfb did not report a display")
    return proc, ":" + number.decode().strip()


class Screen:
    """An X display with the game's window on it."""

    def __init__(self, display, shots, prefix=""):
        self.env = dict(os.environ, DISPLAY=display)
        self.display = display
        self.shots = shots
        self.prefix = prefix
        self.window = None
        self.origin = (0, 0)
        self.image = None

    def xdotool(self, *args, check=True):
        """xdotool's output; with check=False a call that failed or hung (a search that met a
        window while it was made, on a busy machine) gives nothing, and the caller asks again."""
        try:
            out = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True,
                                 timeout=max(1.0, min(20.0 if check else 5.0, remaining())))
        except subprocess.TimeoutExpired:
            if check:
                raise Failure("xdotool %s did not answer" % " ".join(args))
            return ""
        if check and out.returncode != 0:
            raise Failure("xdotool %s: %s" % (" ".join(args), out.stderr.strip()))
        return out.stdout

    def find_window(self, game):
        while remaining() > 0:
            if game.poll() is not None:
                raise Failure("the game exited with %d before its window showed" % game.returncode)
            ids = self.xdotool("search", "--onlyvisible", "--pid", str(game.pid), check=False).split()
            if ids:
                self.window = ids[0]
                geometry = self.xdotool("getwindowgeometry", "--shell", self.window)
                values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
                self.origin = (int(values["X"]), int(values["Y"]))
                return
            time.sleep(0.1)
        raise Failure("no game window")

    def focus(self):
        self.xdotool("windowfocus", "--sync", self.window)

    def _pointer_to(self, x, y):
        # xdotool's --sync waits for the pointer to leave where it was, for many seconds when
        # it is at the target already.
        target = (self.origin[0] + x, self.origin[1] + y)
        where = self.xdotool("getmouselocation", "--shell")
        values = dict(line.split("=", 1) for line in where.split() if "=" in line)
        if (int(values.get("X", -1)), int(values.get("Y", -1))) != target:
            self.xdotool("mousemove", "--sync", str(target[0]), str(target[1]))

    def click(self, x, y):
        """A left click at (x, y) of the game's 800 x 600 screen."""
        self.focus()
        self._pointer_to(x, y)
        time.sleep(0.05)
        self.xdotool("mousedown", "1")
        time.sleep(0.1)
        self.xdotool("mouseup", "1")

    def drag(self, points, hold=0.12, step=0.05, park=None):
        """A left press at the first of `points` (of the game's screen), moved through the rest
        while held and released at the last, then the pointer moved on to `park` if given. The
        moves are one xdotool run, so that a long drag on a busy machine is not slowed by a
        process for every step; the press and the release each wait for the game to draw
        frames with the button held, so that a slow game sees the press where it was made and
        the pointer where it is released. One point makes a click."""
        self.focus()
        self._pointer_to(*points[0])
        if len(points) == 1:
            args = ["sleep", "0.05", "mousedown", "1", "sleep", str(hold), "mouseup", "1"]
        else:
            self.xdotool("sleep", "0.05", "mousedown", "1", "sleep", str(hold))
            self.frames_drawn()
            args = []
            for x, y in points[1:]:
                args += ["mousemove", str(self.origin[0] + x), str(self.origin[1] + y), "sleep", str(step)]
            self.xdotool(*args, "sleep", str(hold))
            self.frames_drawn()
            args = ["mouseup", "1"]
        if park:
            args += ["mousemove", str(self.origin[0] + park[0]), str(self.origin[1] + park[1])]
        self.xdotool(*args)

    def frames_drawn(self, count=2, most=2.0):
        """Waits until the window has shown `count` new pictures (a frame the game drew after
        the input sent so far), or for `most` seconds where nothing on it moves."""
        end = time.monotonic() + most * PATIENCE
        last = self.grab()[2]
        while count > 0 and time.monotonic() < end:
            rows = self.grab()[2]
            if rows != last:
                count -= 1
                last = rows

    def move(self, x, y):
        """The pointer to (x, y) of the game's screen, without a click."""
        self.focus()
        self._pointer_to(x, y)

    def key(self, name):
        self.focus()
        self.xdotool("keydown", name)
        time.sleep(0.1)
        self.xdotool("keyup", name)

    def hold(self, name, test, game, seconds):
        """A key held down until the screen shows test(screen), or for at most `seconds`."""
        self.focus()
        self.xdotool("keydown", name)
        try:
            end = time.monotonic() + seconds
            while time.monotonic() < end and game.poll() is None:
                self.grab()
                if test(self):
                    break
                time.sleep(0.05)
        finally:
            self.xdotool("keyup", name)

    def type(self, text):
        """Text typed a key at a time, slowly enough for a game polling at its frame rate."""
        self.focus()
        self.xdotool("type", "--delay", "60", text)

    def grab(self):
        data = subprocess.run(["xwd", "-silent", "-id", self.window], env=self.env,
                              capture_output=True, timeout=20).stdout
        self.image = parse_xwd(data)
        return self.image

    def dialog(self, title, game, timeout=20.0):
        """A message box titled `title` the game shows: its window id and its geometry
        (x, y, width, height) on the display, once it is mapped."""
        end = min(time.monotonic() + timeout * PATIENCE, _deadline)
        while time.monotonic() < end:
            if game.poll() is not None:
                raise Failure("the game exited with %d waiting for the box %s" % (game.returncode, title))
            # Matched by the name xdotool reads back: its search does not see a title set in
            # UTF-8, as the boxes' are.
            ids = [w for w in self.xdotool("search", "--onlyvisible", "--class", "", check=False).split()
                   if self.xdotool("getwindowname", w, check=False).strip() == title]
            if ids:
                geometry = self.xdotool("getwindowgeometry", "--shell", ids[0], check=False)
                values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
                if "WIDTH" in values:
                    return ids[0], (int(values["X"]), int(values["Y"]), int(values["WIDTH"]),
                                    int(values["HEIGHT"]))
            time.sleep(0.1)
        raise Failure("no message box " + title)

    def answer(self, box, key):
        """A key pressed in a message box (Return: its default button; Escape: No)."""
        self.xdotool("windowfocus", "--sync", box, check=False)
        self.xdotool("key", key)

    def grab_display(self):
        """The whole display (a message box beside the game's window included)."""
        data = subprocess.run(["xwd", "-silent", "-root"], env=self.env, capture_output=True, timeout=20).stdout
        self.image = parse_xwd(data)
        return self.image

    def pixel(self, x, y):
        w, h, rows = self.image
        return rows[y][x * 3:x * 3 + 3]

    def save(self, name):
        if not self.shots or self.image is None:
            return
        w, h, rows = self.image
        with open(os.path.join(self.shots, self.prefix + name + ".ppm"), "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (w, h))
            for row in rows:
                f.write(row)


def parse_xwd(data):
    """A ZPixmap XWD of 24- or 32-bit TrueColor pixels as (width, height, RGB rows)."""
    if len(data) < 100:
        raise Failure("no screenshot")
    head = struct.unpack(">25I", data[:100])
    header_size, _, fmt, _, width, height, _, byte_order = head[:8]
    bpp, line = head[11], head[12]
    masks = head[14:17]
    ncolors = head[19]
    if fmt != 2 or bpp not in (24, 32):
        raise Failure("unexpected screenshot format %d/%d" % (fmt, bpp))
    start = header_size + 12 * ncolors
    step = bpp // 8
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    order = "<I" if byte_order == 0 else ">I"
    rows = []
    if step == 4 and byte_order == 0 and shifts == [16, 8, 0]:
        # The usual case: little-endian BGRX, sliced a row at a time.
        for y in range(height):
            row = data[start + y * line:start + y * line + width * 4]
            out = bytearray(width * 3)
            out[0::3], out[1::3], out[2::3] = row[2::4], row[1::4], row[0::4]
            rows.append(bytes(out))
        return width, height, rows
    for y in range(height):
        row = data[start + y * line:start + y * line + width * step]
        out = bytearray(width * 3)
        for x in range(width):
            chunk = row[x * step:x * step + step]
            if step == 3:
                chunk = chunk + b"\0" if byte_order == 0 else b"\0" + chunk
            v = struct.unpack(order, chunk)[0]
            out[x * 3] = (v >> shifts[0]) & 255
            out[x * 3 + 1] = (v >> shifts[1]) & 255
            out[x * 3 + 2] = (v >> shifts[2]) & 255
        rows.append(bytes(out))
    return width, height, rows


def _shows(screen, test, game, what, seconds):
    """Grabs the screen until test(screen) holds (True) or the time is up (False)."""
    end = min(time.monotonic() + seconds * PATIENCE, _deadline)
    while time.monotonic() < end:
        if game.poll() is not None:
            raise Failure("the game exited with %d waiting for %s" % (game.returncode, what))
        screen.grab()
        if test(screen):
            screen.save(what.replace(" ", "-"))
            print("%5.1f s  %s%s" % (time.monotonic() - _started, screen.prefix, what), flush=True)
            return True
        time.sleep(0.2)
    return False


def wait(what, test, timeout):
    """Calls test() until it gives a true value, and returns that; fails after the timeout."""
    end = time.monotonic() + min(timeout * PATIENCE, remaining())
    while time.monotonic() < end:
        value = test()
        if value:
            return value
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


def until(screen, what, test, game, timeout=20.0):
    """Grabs the screen until test(screen) holds; fails after the timeout or if the game exits."""
    if not _shows(screen, test, game, what, timeout):
        screen.save("FAILED-" + what.replace(" ", "-"))
        raise Failure("the screen never showed " + what)


def act_until(screen, act, what, test, game, timeout=20.0, again=6.0):
    """Does act() (a click) until the screen shows what test looks for, as a player clicks
    again when a busy game missed the first click; only for actions that are harmless once
    they have taken effect."""
    end = min(time.monotonic() + timeout * PATIENCE, _deadline)
    while True:
        act()
        if _shows(screen, test, game, what, min(again, end - time.monotonic()) / PATIENCE):
            return
        if time.monotonic() >= end:
            screen.save("FAILED-" + what.replace(" ", "-"))
            raise Failure("the screen never showed " + what)


class Game:
    """One game process: the game folder as installed in a scratch folder of its own (the
    programs named in `copies` copied, its data linked, nothing the game writes shared), its
    own Xvfb, and the screen it shows. Close it in a finally."""

    def __init__(self, source, shots, prefix="", copies=("Vorquill.exe",)):
        self.work = tempfile.mkdtemp(prefix="vq-e2e-")
        self.xvfb = None
        self.proc = None
        self.log = None
        for name in os.listdir(source):
            if name in copies:
                shutil.copy2(os.path.join(source, name), os.path.join(self.work, name))
            elif name not in ("Console.txt", "LoginData.dat", "TempRep.rep") and not name.endswith(".rep"):
                os.symlink(os.path.join(source, name), os.path.join(self.work, name))
        try:
            self.xvfb, display = start_xvfb()
        except BaseException:
            shutil.rmtree(self.work, ignore_errors=True)
            raise
        self.screen = Screen(display, shots, prefix)

    def start(self, dialogs=False, sound=None, env=None, program="./Vorquill.exe"):
        """Starts the game (or another program of the folder, copied); with dialogs its message
        boxes are shown on the display, as a player sees them, rather than logged. The sound
        library uses its silent driver unless `sound` gives the environment's sound variables
        (the library's own are then dropped); `env` adds variables of its own."""
        variables = dict(os.environ, DISPLAY=self.screen.display, VQ_MSGBOX="log", ALSOFT_DRIVERS="null")
        if sound is not None:
            for name in [n for n in variables if n.startswith("ALSOFT_") or n.startswith("ALSA_")]:
                variables.pop(name)
            variables.update(sound)
        variables.update(env or {})
        if dialogs:
            variables.pop("VQ_MSGBOX")
        variables.pop("VQ_INPUT_ALWAYS_ACTIVE", None)
        self.log = open(os.path.join(self.work, "game-output.txt"), "wb")
        self.proc = subprocess.Popen([program], cwd=self.work, env=variables, stdout=self.log,
                                     stderr=subprocess.STDOUT, preexec_fn=default_end_signals)
        if dialogs:
            # The start-up question comes before the window: No keeps the game in its window.
            self.screen.answer(self.screen.dialog("Fullscreen", self.proc)[0], "Escape")
        self.screen.find_window(self.proc)

    def until(self, what, test, timeout=20.0):
        until(self.screen, what, test, self.proc, timeout)

    def click_until(self, x, y, what, test, timeout=20.0):
        act_until(self.screen, lambda: self.screen.click(x, y), what, test, self.proc, timeout)

    def output(self):
        """What the game has written to its standard output and error so far."""
        return read_text(os.path.join(self.work, "game-output.txt"))

    def print_output(self, title):
        """The tail of the game's own output, for a failed run."""
        if self.proc is not None:
            sys.stdout.write("---- %s ----\n%s\n" % (title, self.output()[-3000:]))

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.log is not None:
            self.log.close()
        if self.xvfb is not None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        shutil.rmtree(self.work, ignore_errors=True)


class VqsimClient:
    """A vqsim process in a scratch folder of its own beside the game folder's game data (and
    nothing else of it): its output in out.txt and err.txt there, its console log in
    Console.txt. Close it (play_all does)."""

    def __init__(self, source, vqsim):
        self.program = os.path.abspath(vqsim)
        self.work = tempfile.mkdtemp(prefix="vq-e2e-vqsim-")
        self.proc = None
        try:
            os.symlink(os.path.join(source, "GameData.dat"), os.path.join(self.work, "GameData.dat"))
        except BaseException:
            shutil.rmtree(self.work, ignore_errors=True)
            raise

    def start(self, *args):
        """vqsim started with `args` in its folder; the process."""
        with open(os.path.join(self.work, "out.txt"), "wb") as out, \
                open(os.path.join(self.work, "err.txt"), "wb") as err:
            self.proc = subprocess.Popen([self.program, *args], cwd=self.work, stdout=out, stderr=err,
                                         preexec_fn=default_end_signals)
        return self.proc

    def read(self, name):
        """The text of a file in its folder (out.txt, err.txt, Console.txt), "" before it is written."""
        return read_text(os.path.join(self.work, name))

    def print_output(self, title):
        """The tails of its output and console log, for a failed run."""
        for name in ("out.txt", "err.txt", "Console.txt"):
            if os.path.exists(os.path.join(self.work, name)):
                sys.stdout.write("---- %s %s ----\n%s\n" % (title, name, self.read(name)[-3000:]))

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def play_all(play, done):
    """A test played with the processes play(keep) makes: it hands each to keep(part, title) as
    it is made (a Game, a VqsimClient or anything with print_output(title) and close(); keep
    gives it back), starts them and plays. 0 once it has played through (`done` printed), else
    1 with the reason and each part's output under its title; every part kept is closed either
    way, the last kept first."""
    parts = []

    def keep(part, title):
        parts.append((part, title))
        return part

    try:
        play(keep)
        print(done)
        return 0
    except Failure as e:
        print("FAIL:", e)
        for part, title in parts:
            part.print_output(title)
        return 1
    finally:
        for part, _ in reversed(parts):
            part.close()


def play_one_game(game, run, done, prepare=None, dialogs=False, sound=None):
    """One game of a test played: prepare(game) (the scratch folder made ready), the game
    started (with its message boxes shown when `dialogs`, its sound as Game.start takes
    `sound`) and run(game) played, as play_all plays it."""
    def play(keep):
        keep(game, "the game's output")
        if prepare is not None:
            prepare(game)
        game.start(dialogs=dialogs, sound=sound)
        run(game)

    return play_all(play, done)


def build_mission(vqmission, source, game, name):
    """The mission `source` (the JSON of a mission's readable source) built by vqmission as
    `name`.mis into the game's folder."""
    json_path = os.path.join(game.work, name + ".json")
    with open(json_path, "w") as f:
        json.dump(source, f)
    built = subprocess.run([vqmission, "build", json_path, os.path.join(game.work, name + ".mis")],
                           capture_output=True, text=True)
    if built.returncode != 0:
        raise Failure("vqmission: " + built.stdout + built.stderr)


def play_built_mission(name, source, run, done, seconds):
    """The main of a test that plays one game on a mission of its own: the arguments
    (GAME_FOLDER --vqmission VQMISSION [--shots DIR]), the mission `source` built as `name`.mis
    into the game's folder (build_mission), and the game played within `seconds`
    (play_one_game)."""
    args = start_run(seconds, "--vqmission")
    if args is None:
        return 1
    return play_one_game(Game(os.path.abspath(args.game_folder), args.shots), run, done,
                         prepare=lambda game: build_mission(args.vqmission, source, game, name))


def quit_match(game):
    """Out of the match (ESC, unless the statistics screen shows already) through the wait room
    and the main menu, and the game quit, which writes out its console log."""
    if not is_statistics(game.screen):
        game.screen.key("Escape")
        game.until("statistics", is_statistics, timeout=30)
    game.click_until(750, 16, "wait room again", is_wait_room)  # Waiting Room
    game.click_until(740, 570, "main menu again", is_menu)  # Disconnect
    game.screen.click(400, 510)  # Quit
    end = time.monotonic() + min(30.0 * PATIENCE, remaining())
    while game.proc.poll() is None and time.monotonic() < end:
        time.sleep(0.2)
    if game.proc.poll() is None:
        raise Failure("the game did not quit")


def console_lines(game):
    """The lines of the game's console log, none before it is written."""
    return read_text(os.path.join(game.work, "Console.txt")).splitlines()


def pod_log(game):
    """Where the game's console log says the player captured the red pod, and where that he
    scored with it: two lists of line numbers."""
    lines = [l.strip() for l in console_lines(game)]
    return ([i for i, l in enumerate(lines) if l == "Player : captured the Red Pod!"],
            [i for i, l in enumerate(lines) if l == "Player : scored with the Red Pod!"])


def pod_lines(game):
    """The console log's lines about pods, for a failure's message."""
    return "\n".join(l for l in console_lines(game) if "Pod" in l)


def solo_mission_browser(game):
    """From the splash screen to the mission browser, opened from the solo wait room."""
    game.until("splash", is_splash, timeout=30)
    game.screen.click(600, 420)  # anywhere
    game.until("main menu", is_menu)
    game.click_until(400, 190, "wait room", is_wait_room)  # Solo Game
    game.click_until(710, 310, "mission browser", is_browser)  # Load Mission


def solo_wait_room_with_first_mission(game, mission):
    """From the splash screen to the solo wait room with the mission browser's first mission
    (named `mission` in the screenshots) loaded: selected, then opened."""
    screen = game.screen
    solo_mission_browser(game)
    game.click_until(150, 150, "%s selected" % mission, first_cell_selected)
    screen.click(400, 575)  # Open
    game.until("wait room with %s" % mission, is_wait_room)


def host_with_vqsim_client(host, client, *args, start_match=True):
    """From the splash screen the game hosts, the vqsim client joins it by address (with the
    options `args`), is listed, takes its squad and declares itself ready, and the game starts
    the match (unless not `start_match`: it stays in its wait room): the vqsim process."""
    host.until("splash", is_splash, timeout=40)
    host.click_until(600, 420, "main menu", is_menu)  # anywhere
    host.click_until(400, 240, "wait room", lambda s: is_wait_room(s) and players_listed(1)(s))  # Host Game
    joiner = client.start("--join", "127.0.0.1:20535", *args)
    host.screen.move(400, 100)
    host.until("the vqsim client listed", players_listed(2), timeout=30)
    host.until("start enabled", lambda s: button_enabled(s, START_BUTTON), timeout=30)
    if not start_match:
        return joiner
    host.click_until(590, 310, "battlefield", lambda s: is_battlefield(s) and is_planning(s), timeout=30)
    return joiner


def to_main_menu(game):
    """From the splash screen to the main menu (the splash also goes on to it by itself after a
    while)."""
    game.until("splash or main menu", lambda s: is_splash(s) or is_menu(s), timeout=40)
    if not is_menu(game.screen):
        game.click_until(600, 420, "main menu", is_menu)  # anywhere


# The main menu's address box.
ADDRESS_BOX = (330, 300, 470, 320)


def join_from_main_menu(client, players):
    """From the main menu into the wait room of the game hosted on this machine, where
    `players` are then listed. The address box holds an address already: it is emptied, then
    the host's typed. A busy machine sometimes loses the click into the box; the player clicks
    and empties again."""
    screen = client.screen
    x0, y0, x1, y1 = ADDRESS_BOX

    def ink(s):
        return bright(s, x0 + 4, y0 + 3, x1 - 4, y1 - 3, level=150)

    def empty_the_box():
        screen.click((x0 + x1) // 2, (y0 + y1) // 2)
        screen.move(700, 420)  # the pointer off the box, which keeps the typing
        screen.key("End")
        # Backspace held down until the box shows empty (it repeats while held), however
        # slowly a busy game draws its frames; let go when nothing went in three seconds
        # (the click missed the box) to click again.
        screen.grab()
        full, start = ink(screen), time.monotonic()

        def emptied_or_stuck(s):
            return ink(s) < 10 or (ink(s) >= full and time.monotonic() - start > 3.0)

        screen.hold("BackSpace", emptied_or_stuck, client.proc, 20.0)

    act_until(screen, empty_the_box, "address emptied", lambda s: ink(s) < 10, client.proc, timeout=40.0, again=1.0)
    screen.type("127.0.0.1")
    client.until("address typed", lambda s: ink(s) > 60)
    screen.key("Return")  # done typing: the box lets go of the input
    client.click_until(400, 290, "wait room", lambda s: is_wait_room(s) and players_listed(players)(s))  # Join Game


def ready_shown(s):
    """A client's Ready label in green."""
    x0, y0, x1, y1 = START_BUTTON
    return sum(1 for y in range(y0 + 4, y1 - 4) for x in range(x0 + 12, x1 - 12)
               if s.pixel(x, y)[1] > 150 and s.pixel(x, y)[0] < 100) > 20


# ---- Pixel probes ----

def bright(screen, x0, y0, x1, y1, level=60):
    """How many pixels of the box [x0, x1) x [y0, y1) have some channel above level."""
    n = 0
    for y in range(y0, y1):
        row = screen.image[2][y]
        for x in range(x0, x1):
            if max(row[x * 3], row[x * 3 + 1], row[x * 3 + 2]) > level:
                n += 1
    return n


def cyan(s, x0, y0, x1, y1):
    n = 0
    for y in range(y0, y1):
        row = s.image[2][y]
        for x in range(x0, x1):
            r, g, b = row[x * 3], row[x * 3 + 1], row[x * 3 + 2]
            n += 1 if b > 150 and g > 120 and r < 140 else 0
    return n


def blue_line(s, x0, x1, y):
    row = s.image[2][y]
    return sum(1 for x in range(x0, x1) if row[x * 3 + 2] > 90 and row[x * 3 + 2] > row[x * 3] + 40)


def is_splash(s):
    # The emblem's large cyan disc in the middle of the screen.
    return cyan(s, 330, 180, 470, 320) > 3000


def is_menu(s):
    # The small emblem above the button panel, and none in the middle.
    return cyan(s, 340, 40, 460, 150) > 2000 and cyan(s, 330, 180, 470, 320) < 500


def is_browser(s):
    # The frame of the mission browser's second cell, and no chat box.
    return blue_line(s, 310, 490, 50) > 150 and blue_line(s, 20, 490, 10) < 100


def cell_selected(s, top):
    """The mission browser's cell whose frame's top edge lies near `top` (first row 48, second
    298), in the left column, is selected: its frame turns yellow."""
    return sum(1 for y in range(top, top + 6) for x in range(60, 240)
               if s.pixel(x, y)[0] > 150 and s.pixel(x, y)[1] > 150 and s.pixel(x, y)[2] < 80) > 150


def first_cell_selected(s):
    return cell_selected(s, 48)


def is_wait_room(s):
    # The blue frame of the chat box, the frame of the minimap (white while the pointer is
    # over it) and the Start Game button.
    minimap = sum(1 for x in range(530, 780) if max(s.pixel(x, 10)) > 90)
    return (blue_line(s, 20, 490, 10) > 400 and minimap > 200
            and bright(s, 545, 298, 635, 322, level=40) > 1000)


def is_squad_picker(s):
    # The picker's "None" button on the left, and no chat box.
    return bright(s, 55, 40, 145, 60, level=40) > 1000 and blue_line(s, 20, 490, 10) < 100


# The wait room's Start Game button (content/gui/WaitRoom.rects).
START_BUTTON = (540, 294, 640, 326)


def players_listed(count):
    """The wait room's player list shows `count` rows (19 pixels each, under the chat entry)."""
    def test(s):
        rows = [bright(s, 30, 190 + 19 * r, 200, 190 + 19 * r + 15, level=120) for r in range(3)]
        return all(n > 40 for n in rows[:count]) and all(n < 5 for n in rows[count:])
    return test


def _button_fill(s, box, test):
    """How many pixels of the button skin's fill left of the label pass test(r, g, b)."""
    x0, y0, x1, y1 = box
    return sum(1 for y in range(y0 + 10, y1 - 10) for x in range(x0 + 4, x0 + 12) if test(*s.pixel(x, y)))


def button_enabled(s, box):
    """The fill is blue when the button is enabled, grey when it is disabled."""
    return _button_fill(s, box, lambda r, g, b: b - r >= 24) > 40


def button_disabled(s, box):
    return _button_fill(s, box, lambda r, g, b: 0 < b - r < 20 and b < 60) > 40


def is_battlefield(s):
    # The minimap's square in the lower right corner of the HUD, in the team's colour.
    n = 0
    for y in range(460, 580, 4):
        row = s.image[2][y]
        for x in range(660, 780, 4):
            c = row[x * 3:x * 3 + 3]
            n += 1 if max(c) > 50 and max(c) - min(c) > 40 else 0
    return n > 500


def turn_number(s):
    """The bright pixels of the turn counter at the top centre, as a comparable set."""
    return frozenset((x, y) for y in range(26, 43) for x in range(380, 420)
                     if min(s.pixel(x, y)) > 150)


# The planning clock at the top centre of the battlefield (content/gui/VQDefault.txt).
CLOCK = (346, 0, 454, 27)
# The battlefield's minimap (x0, y0, x1, y1): the whole field, 2000 units across its 140
# pixels. The outline of the view on it is cut to it.
MINIMAP = (652, 452, 792, 592)


def bright_set(s, box):
    """The pixels of a box brighter than the HUD's plates (slate, no channel above 110): the
    text, and whatever of the field shows through."""
    x0, y0, x1, y1 = box
    return frozenset((x, y) for y in range(y0, y1) for x in range(x0, x1) if max(s.pixel(x, y)) >= 120)


def clock_standing():
    """A test for the clock shown and standing still in every shot for a second: the clock
    counts tenths, so the first turn's countdown and the time above the limit have run out,
    and a sandbox's clock stands at its limit."""
    seen = []

    def test(s):
        clock = bright_set(s, CLOCK)
        if len(clock) < 40:  # the big font's digits
            seen.clear()
            return False
        now = time.monotonic()
        if seen and seen[-1][1] != clock:
            seen.clear()
        seen.append((now, clock))
        return now - seen[0][0] >= 1.0
    return test


def is_planning(s):
    """The ADVANCE button under the ship panels, shown only while the turn is being planned;
    its blue skin tells it from the pointer and the grey asteroids."""
    n = 0
    for y in range(431, 446):
        row = s.image[2][y]
        for x in range(686, 757):
            r, b = row[x * 3], row[x * 3 + 2]
            n += 1 if b - r >= 15 and b > 50 else 0
    return n > 500


# Where the pointer waits between actions: on the chat box, off the field.
PARKED = (400, 596)


def press_advance(screen):
    """ADVANCE, under the ship panels. Once the click has taken (the button goes as the plan is
    handed over), or after a few seconds, the pointer leaves it for the chat box: left resting
    on it, it brings up the button's tooltip, which covers the button that tells the next
    turn's planning (on a busy machine, before that turn shows)."""
    screen.click(722, 438)
    end = time.monotonic() + min(5.0, max(0.0, remaining()))
    while time.monotonic() < end:
        screen.grab()
        if not is_planning(screen):
            break
        time.sleep(0.1)
    screen.move(*PARKED)


def parked(s):
    """The game draws its pointer where it was parked: no tooltip of what lay under it on the
    field, and the pointer itself off the field."""
    x, y = PARKED
    return sum(1 for j in range(y, 600) for i in range(x, x + 8) if max(s.pixel(i, j)) > 150) >= 4


def no_fight(s):
    """The start's "Fight!" gone from beside the ship at the screen's centre. It comes white and
    turns to the team's colour (GREEN) as it fades, so its strokes light a few hundred pixels
    there white or green; the nebulae behind the field are bluer than green, and the stars a
    few pixels each. A frame of its white start taken for the field would hold a thousand
    white pixels that are gone a moment later."""
    n = 0
    for y in range(280, 320):
        row = s.image[2][y]
        for x in list(range(320, 348)) + list(range(428, 480)):
            r, g, b = row[x * 3], row[x * 3 + 1], row[x * 3 + 2]
            n += 1 if min(r, g, b) > 200 or (g > r + 30 and g > b + 30) else 0
    return n < 100


def planning_view(game, what, first=False, test=None):
    """The field while the turn is planned, with the pointer parked off it, on the first turn
    the start's "Fight!" gone, and test(s) holding if given. The screen."""
    game.screen.move(*PARKED)
    game.until(what, lambda s: (is_battlefield(s) and is_planning(s) and parked(s) and (not first or no_fight(s))
                                and (test is None or test(s))))
    return game.screen


def planned(game, what, where):
    """The field while the turn is planned, with the pointer parked off it and where(screen)
    finding what the test follows (a ship's centre): what it finds."""
    game.screen.move(*PARKED)
    game.until(what, lambda s: is_battlefield(s) and is_planning(s) and where(s) is not None)
    return where(game.screen)


def next_turn_planned(game, what, where):
    """ADVANCE pressed, the next turn shown (named `what`) and then planned, as planned() finds
    it (named `what` planned)."""
    first = turn_number(game.screen)
    press_advance(game.screen)
    game.until(what, new_turn_shown([first]), timeout=40)
    return planned(game, what + " planned", where)


def green_row(s):
    """The player's row in the wait room's list in GREEN: a squad of the green team is his."""
    return sum(1 for y in range(190, 205) for x in range(30, 240)
               if s.pixel(x, y)[1] > 150 and s.pixel(x, y)[0] < 90 and s.pixel(x, y)[2] < 90) > 100


def ship_selected(s):
    """The ship panel shows a ship: its picture at the portrait, where the panel is slate."""
    return sum(1 for y in range(525, 562) for x in range(40, 75) if max(s.pixel(x, y)) > 150) > 100


def handed_over(shown):
    """A test for the plan handed over: the planning gone, or already a turn whose number is
    not in `shown` (on a busy machine a turn may run and the next one's planning begin between
    two screenshots, and ADVANCE pressed again would hand that one over too)."""
    def test(s):
        if not is_planning(s):
            return True
        number = turn_number(s)
        return is_battlefield(s) and bool(number) and number not in shown
    return test


def marker(s, x0, y0, x1, y1):
    """The centre of the destination marker in the box: a white ring 16 pixels across. Its
    columns hold white pixels far apart up and down; the path drawn to it, a star or the
    ship's lights do not."""
    columns = []
    for x in range(x0, x1):
        ys = [y for y in range(y0, y1) if min(s.pixel(x, y)) > 180]
        if ys and max(ys) - min(ys) >= 9:
            columns.append((x, (min(ys) + max(ys)) / 2.0))
    # The widest run of neighbouring such columns.
    runs, run = [], []
    for c in columns:
        if run and c[0] - run[-1][0] > 2:
            runs.append(run)
            run = []
        run.append(c)
    if run:
        runs.append(run)
    ring = max(runs, key=len) if runs else []
    if len(ring) < 6:
        raise Failure("no destination marker in (%d, %d)-(%d, %d)" % (x0, y0, x1, y1))
    return (round(sum(c[0] for c in ring) / len(ring)), round(sum(c[1] for c in ring) / len(ring)))


def is_statistics(s):
    # The white rule between the ship column and the figures, down the whole screen.
    return all(min(s.pixel(103, y)) > 200 or min(s.pixel(104, y)) > 200 for y in range(200, 580, 10))


def new_turn_shown(shown):
    """A test for a turn counter showing a number not in shown, holding still over two
    screenshots, with the next turn's planning begun (so that ADVANCE can be pressed); the
    number it saw last is in the test's .seen[-1]."""
    seen = []

    def test(s):
        number = turn_number(s)
        seen.append(number)
        return (is_battlefield(s) and is_planning(s) and bool(number) and number not in shown
                and len(seen) >= 2 and seen[-2] == number)

    test.seen = seen
    return test


def farthest_on_path(s, ship, box):
    """The white path line that leaves the ship (within 22 pixels of it), followed through the
    box (x0, y0, x1, y1, ends excluded): its pixel farthest from the ship, as (distance,
    (x, y)), or None when no white pixel lies near the ship."""
    x0, y0, x1, y1 = box
    lit = set()
    for y in range(y0, y1):
        row = s.image[2][y]
        for x in range(x0, x1):
            if min(row[x * 3:x * 3 + 3]) > 190:
                lit.add((x, y))
    start = [p for p in lit if (p[0] - ship[0]) ** 2 + (p[1] - ship[1]) ** 2 <= 22 * 22]
    seen, stack, best = set(start), list(start), None
    while stack:
        q = stack.pop()
        d = math.hypot(q[0] - ship[0], q[1] - ship[1])
        if best is None or d > best[0]:
            best = (d, q)
        for dx in (-1, 0, 1):
            for dy in (-1, 0, 1):
                r = (q[0] + dx, q[1] + dy)
                if r in lit and r not in seen:
                    seen.add(r)
                    stack.append(r)
    return best


def scan_ring(s):
    """The centre of the blue ring of the selected ship's scanner range, or None: a circle
    fitted to the ring's pixels, fitted again to those that lie on the first."""
    rows = s.image[2]
    points = []
    for y in range(40, 488):
        row = rows[y]
        for x in range(0, 640):
            r, g, b = row[x * 3:x * 3 + 3]
            if b >= 120 and b > 3 * r and b > 3 * g:
                points.append((x, y))

    def fit(ps):
        # The circle x^2 + y^2 + Dx + Ey + F = 0 by least squares, solved by Cramer's rule.
        n = float(len(ps))
        sx = sum(p[0] for p in ps); sy = sum(p[1] for p in ps)
        sxx = sum(p[0] * p[0] for p in ps); syy = sum(p[1] * p[1] for p in ps); sxy = sum(p[0] * p[1] for p in ps)
        sz = [p[0] * p[0] + p[1] * p[1] for p in ps]
        szx = sum(z * p[0] for z, p in zip(sz, ps)); szy = sum(z * p[1] for z, p in zip(sz, ps)); szz = sum(sz)
        m = ((sxx, sxy, sx), (sxy, syy, sy), (sx, sy, n))
        v = (-szx, -szy, -szz)

        def det(a):
            return (a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                    a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]))
        d = det(m)
        if abs(d) < 1e-9:
            return None
        sol = []
        for c in range(3):
            a = [list(row) for row in m]
            for k in range(3):
                a[k][c] = v[k]
            sol.append(det(a) / d)
        cx, cy = -sol[0] / 2.0, -sol[1] / 2.0
        rr = cx * cx + cy * cy - sol[2]
        return (cx, cy, math.sqrt(rr)) if rr > 0 else None

    if len(points) < 60:
        return None
    circle = fit(points)
    if circle is None:
        return None
    near = [p for p in points if abs(math.hypot(p[0] - circle[0], p[1] - circle[1]) - circle[2]) < 6]
    if len(near) < 60:
        return None
    circle = fit(near)
    if circle is None or not 60 < circle[2] < 110:
        return None
    return circle[0], circle[1]


def carrying(s):
    """The ship panel's upgrades, under the armory, hold the red pod: a solid red disc (the one
    other red upgrade, the fire control's cross-hairs, is all thin lines)."""
    red = [[s.pixel(x, y)[0] > 150 and s.pixel(x, y)[1] < 90 and s.pixel(x, y)[2] < 90 for x in range(100, 192)]
           for y in range(572, 595)]
    return any(all(red[y + j][x + i] for i in range(4) for j in range(4))
               for y in range(len(red) - 3) for x in range(len(red[0]) - 3))
