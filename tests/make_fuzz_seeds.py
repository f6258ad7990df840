#!/usr/bin/env python3
"""Writes the seed corpora of the reader fuzz targets from a built game folder.

    tests/make_fuzz_seeds.py BUILD_DIR

BUILD_DIR is a build of the project (build/): its game folder gives the real files (the GUI
set, the game data, the map archive and its missions), its vqgui and vqarch make small files
of the same kinds, its vqsim records replays and plays a match whose traffic a proxy keeps
(the match messages), and the test lobby server's own message builders give the lobby's
messages. Each corpus is written into its target's folder.
"""
import os
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "fixtures"))
import lobby_server  # noqa: E402


def corpus(folder, target):
    path = os.path.join(ROOT, "tests", folder, "fuzz", "corpus", target)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def put(path, name, data):
    with open(os.path.join(path, name), "wb") as f:
        f.write(data)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def record_match(tool, scratch):
    """A vqsim match of three (--players 3 --ships 3 --seed 5, the match the match-message fuzz
    targets start) whose two clients join through a proxy that keeps every TCP frame: a list
    of (connection 0 or 1, True when the client sent it, payload). UDP goes to the host
    directly (the host's answer names its own port)."""
    host = os.path.join(scratch, "match-host")
    os.makedirs(host)
    err_path = os.path.join(host, "err.txt")
    with open(err_path, "w") as err:
        h = subprocess.Popen([tool("vqsim"), "--host", "0", "--players", "3", "--ships", "3", "--seed", "5",
                              "--turns", "12"], cwd=host, stdout=subprocess.DEVNULL, stderr=err)
    port = None
    for _ in range(1000):
        text = open(err_path).read()
        if "hosting on port " in text:
            port = int(text.split("hosting on port ")[1].split()[0])
            break
        time.sleep(0.01)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(2)
    clients = []
    for i in range(2):
        folder = os.path.join(scratch, "match-client%d" % i)
        os.makedirs(folder)
        clients.append(subprocess.Popen([tool("vqsim"), "--join", "127.0.0.1:%d" % listener.getsockname()[1]],
                                        cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(0.5)
    frames = []
    pairs = {}  # socket -> (peer socket, connection, from client, pending bytes)
    while True:
        readable, _, _ = select.select([listener] + list(pairs), [], [], 0.5)
        if not readable and h.poll() is not None:
            break
        for sock in readable:
            if sock is listener:
                inside, _ = listener.accept()
                outside = socket.create_connection(("127.0.0.1", port))
                n = len(pairs) // 2
                pairs[inside] = [outside, n, True, b""]
                pairs[outside] = [inside, n, False, b""]
                continue
            if sock not in pairs:
                continue
            entry = pairs[sock]
            try:
                data = sock.recv(65536)
                if data:
                    entry[0].sendall(data)
            except OSError:
                data = b""
            if not data:
                # Either side gone: the pair is closed.
                pairs.pop(entry[0], None)
                pairs.pop(sock, None)
                entry[0].close()
                sock.close()
                continue
            entry[3] += data
            while len(entry[3]) >= 2 and len(entry[3]) >= struct.unpack("<H", entry[3][:2])[0]:
                length = struct.unpack("<H", entry[3][:2])[0]
                if length < 2:
                    break
                payload, entry[3] = entry[3][2:length], entry[3][length:]
                if payload and payload[0] != 0xFF:
                    frames.append((entry[1], entry[2], payload))
    for c in clients:
        c.wait(timeout=60)
    return frames


def match_corpora(frames):
    """The recorded traffic as the match-message fuzz targets read it, cut into runs: what a
    client sent the host (from both clients) and what the host sent client 0. A record's flag
    bit 2 marks where the receiving machine's own player had handed over its plan."""
    record = lambda flags, p: bytes([flags]) + struct.pack("<H", len(p)) + p
    to_host, to_client = [], []
    host_moved = client_moved = False
    for connection, from_client, payload in frames:
        if from_client:
            to_host.append(record(connection | (2 if host_moved else 0), payload))
            host_moved = False
            if connection == 0 and payload[0] == 0:
                client_moved = True
        elif connection == 0:
            # The host's own move reaches every client: its plan was handed over.
            if payload[0] == 0 and len(payload) > 5 and payload[5] == 0:
                host_moved = True
            to_client.append(record(2 if client_moved else 0, payload))
            client_moved = False
    return to_host, to_client


def mask(i):
    # The connect screen's password mask.
    x = (i * 2654435761 + 0x9E) & 0xFFFFFFFF
    return ((x >> 13) ^ (x >> 5) ^ (i * 37 + 91)) & 0xFF


def main():
    build = os.path.abspath(sys.argv[1])
    game = os.path.join(build, "game")
    tool = lambda name: os.path.join(build, "src", "tools", name, name)
    scratch = tempfile.mkdtemp()
    try:
        # The GUI set, and one page of it alone.
        c = corpus("engine/services/gui", "gui_fuzz")
        put(c, "VQDefault.gui", read(os.path.join(game, "GUIs", "VQDefault.gui")))
        small = os.path.join(scratch, "small.txt")
        with open(small, "w") as f:
            f.write('image 0 "Misc\\\\MenuLogo.bmp"\npage 0 "SplashScreen"\n'
                    '  picture "LOGO" at=400,250,0 image=0\n'
                    '  label "CLICK" at=400,540,0 size=300,20 text="Click to continue" centred=1\n'
                    '  button "OK" at=400,190,0 caption="OK" tooltip="Go on"\nend\n')
        subprocess.run([tool("vqgui"), "build", small, os.path.join(c, "OnePage.gui")], check=True)

        # The game data.
        c = corpus("game/world", "game_data_fuzz")
        put(c, "GameData.dat", read(os.path.join(game, "GameData.dat")))

        # The missions of the map archive, and the archive itself beside a small one.
        missions = os.path.join(scratch, "maps")
        subprocess.run([tool("vqarch"), "extract", os.path.join(game, "Maps.arch"), missions], check=True)
        c = corpus("game/world", "mission_fuzz")
        for name in sorted(os.listdir(missions)):
            put(c, name, read(os.path.join(missions, name)))
        c = corpus("engine/core", "archive_fuzz")
        put(c, "Maps.arch", read(os.path.join(game, "Maps.arch")))
        two = os.path.join(scratch, "two")
        os.makedirs(two)
        put(two, "Text.txt", b"Line one\r\nLine two\r\n" * 20)
        put(two, "Noise.bin", bytes((i * 7919) & 0xFF for i in range(700)))
        subprocess.run([tool("vqarch"), "pack", os.path.join(c, "Two.arch"), two], check=True)

        # The console's settings file.
        c = corpus("engine/core", "console_fuzz")
        put(c, "ConSettings.txt", read(os.path.join(ROOT, "ConSettings.txt")))
        put(c, "Kinds.txt", b'ivar 5; fvar 2.5; dvar -1e3; cvar 65; svar -3; usvar 7;\n'
                            b'text "a name";\ntwo 1 "x";\nbind "both" "ivar 9; text \'b c\'";\nboth;\n')

        # Saved logins: the name alone, without a password, with one.
        c = corpus("game/screens", "login_fuzz")
        name = b"Pilot".ljust(20, b"\0")
        put(c, "NameOnly.dat", name)
        put(c, "NoPassword.dat", name + b"\0")
        put(c, "Password.dat", name + b"\1" + bytes(ord(ch) ^ mask(i) for i, ch in enumerate("secret".ljust(20, "\0"))))

        # Replays recorded by vqsim: the default map, and a mission with its script.
        c = corpus("game/match", "replay_fuzz")
        for label, args in (("Default", []), ("Crossfire", ["--mission", os.path.join(missions, "Crossfire.mis")])):
            host, client = os.path.join(scratch, "host-" + label), os.path.join(scratch, "client-" + label)
            os.makedirs(host)
            os.makedirs(client)
            with open(os.path.join(host, "err.txt"), "w") as err:
                h = subprocess.Popen([tool("vqsim"), "--host", "0", "--players", "2", "--turns", "3", "--seed", "3"] + args,
                                     cwd=host, stdout=subprocess.DEVNULL, stderr=err)
                port = None
                for _ in range(1000):
                    text = open(os.path.join(host, "err.txt")).read()
                    if "hosting on port " in text:
                        port = text.split("hosting on port ")[1].split()[0]
                        break
                    time.sleep(0.01)
                j = subprocess.Popen([tool("vqsim"), "--join", "127.0.0.1:" + port], cwd=client,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                h.wait(timeout=300)
                j.wait(timeout=60)
            put(c, label + ".rep", read(os.path.join(host, "TempRep.rep")))
        # A recording with skill, reset and equip records around a leave (kept for vqsim's
        # tests, made by tests/tools/vqsim/make_changes_replay.py).
        put(c, "ChangesAndLeave.rep", read(os.path.join(ROOT, "tests", "tools", "vqsim", "fixtures", "ChangesAndLeave.rep")))

        # The match messages of a recorded vqsim match: the wait room, then runs of turns.
        to_host, to_client = match_corpora(record_match(tool, scratch))
        for target, records in (("match_host_fuzz", to_host), ("match_client_fuzz", to_client)):
            c = corpus("game/match", target)
            first_move = next(i for i, r in enumerate(records) if r[3] == 0)
            put(c, "waitroom.msgs", b"".join(records[:first_move]))
            for i in range(first_move, len(records), 20):
                put(c, "turns%02d.msgs" % ((i - first_move) // 20), b"".join(records[i:i + 20]))

        # The lobby server's messages, each as the target reads them: a length and the bytes.
        server = lobby_server.Server({"accounts": {"Pilot": {"money": 500, "items": {"missiles": [[1, 0, 0, 0, 0, 0]]}}},
                                      "games": [{"name": "Open game", "ip": "127.0.0.1"}],
                                      "suggestions": [{"id": 3, "title": "More maps"}],
                                      "best": [{"name": "Ace", "rank": 1, "experience": 900}]}, None)
        frame = lambda m: struct.pack("<H", len(m)) + m
        c = corpus("game/match", "lobby_fuzz")
        kinds = [{"send": "chat", "text": "Hello"}, {"send": "games"}, {"send": "presence", "name": "Pilot"},
                 {"send": "details", "name": "Pilot"}, {"send": "suggestion_list"},
                 {"send": "suggestion_text", "text": "More maps, please"}, {"send": "own_record", "name": "Pilot"},
                 {"send": "account_data", "name": "Pilot"}, {"send": "best"},
                 {"send": "up_to_date", "name": "GameData.dat"}, {"send": "step"}]
        session = b""
        for k in kinds:
            m = frame(server.build(None, k))
            put(c, k["send"] + ".msg", m)
            session += m
        for m in server.build(None, {"send": "file", "name": "ScriptHelp.txt", "text": "Help text\n" * 30}):
            session += frame(m)
        put(c, "session.msg", session + frame(bytes([21])))

        # Files the server sends in place of registered ones (the order of the update list).
        c = corpus("game/match", "update_fuzz")
        for index, label, content in ((0, "Maps", read(os.path.join(game, "Maps.arch"))),
                                      (5, "GameData", read(os.path.join(game, "GameData.dat"))),
                                      (18, "ScriptHelp", b"Help text\n" * 30)):
            put(c, label + ".upd", bytes([index, 1]) + struct.pack("<I", len(content)) + zlib.compress(content))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
