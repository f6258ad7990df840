#!/usr/bin/env python3
"""Records the replay fixture of skill and equip changes around a leave, from a live vqsim match.

    tests/tools/vqsim/make_changes_replay.py BUILD_DIR

BUILD_DIR is a build of the project (build/). Three machines play a match on loopback; each
player buys and resets skills and fits the items the host stocked it with, at moments 1 to
20 ms apart. The host is held a moment while the first client goes (killed, as a lost link),
so that the turn after the leave starts with many changes, some of them the last player's, who
takes the leaver's seat. A run whose recording has no such turn is played again with other
timings. Writes fixtures/ChangesAndLeave.rep (the host's recording) and
fixtures/ChangesAndLeave.turns (the host's turn lines), after checking that a playback of the
recording prints those lines. Run it again when the turn simulation changes the turns. The
kept run also fits components that slow ships already under way from its second turn on (a
playback that fitted them between turns, not at the turn's start, went wrong there); a new
run is worth checking for the same, its playback diverging from the host when the recorded
changes are applied after the snapshot between turns.
"""
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "fixtures")
TURNS = 30
LEAVE_AT = 10


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return b""


def wait(condition, seconds):
    until = time.monotonic() + seconds
    while time.monotonic() < until:
        if condition():
            return True
        time.sleep(0.005)
    return False


def turn_lines(folder):
    return [l for l in read(os.path.join(folder, "out.txt")).decode().splitlines() if l.startswith("turn ")]


def spawn(vqsim, folder, args):
    os.makedirs(folder)
    out = open(os.path.join(folder, "out.txt"), "w")
    err = open(os.path.join(folder, "err.txt"), "w")
    return subprocess.Popen([vqsim] + args, cwd=folder, stdout=out, stderr=err)


def records(rep):
    """The record stream of a recording of vqsim's default map: (tag, player, reset flag)."""
    at = 25740 + 4
    i32 = lambda a: struct.unpack_from("<i", rep, a)[0]
    at += 4 + i32(at) * 372
    for size in (148, 144, 168):
        at += 4 + i32(at) * size
    at += 4 + i32(at)
    at += 4 + i32(at) * 176
    out = []
    while at + 4 <= len(rep):
        tag = i32(at)
        if tag >= 0:
            out.append((tag, None, None))
            at += 4 + 32 * tag
        elif tag == -101:
            out.append((tag, i32(at + 4), rep[at + 16]))
            at += 20
        elif tag == -100:
            out.append((tag, i32(at + 12), None))
            at += 20
        else:
            out.append((tag, None, None))
            at += 24 if tag == -102 else 4
    return out


def leave_span_ok(rep):
    """A turn whose records hold the leave of seat 1 of 3 and after it a purchase, a reset and
    an equip, with a purchase and an equip of the player who moved to seat 1."""
    span = []
    for record in records(rep):
        if record[0] >= 0:
            if any(r[0] == -2 for r in span):
                after = span[[r[0] for r in span].index(-2) + 1:]
                kinds = {(r[0], r[2]) for r in after}
                moved = {r[0] for r in after if r[1] == 1}
                if (-101, 0) in kinds and (-101, 1) in kinds and any(k[0] == -100 for k in kinds) and \
                        moved >= {-101, -100}:
                    return True
            span = []
        else:
            span.append(record)
    return False


def attempt(vqsim, scratch, run):
    host_dir = os.path.join(scratch, "host%d" % run)
    host = spawn(vqsim, host_dir, ["--host", "0", "--players", "3", "--ships", "4", "--seed", "9", "--turns",
                                   str(TURNS), "--purse", "5000", "--stock", "12", "--skills", "%d1" % run, "--equips"])
    err = os.path.join(host_dir, "err.txt")
    if not wait(lambda: b"hosting on port " in read(err), 20):
        host.kill()
        sys.exit("the host did not start: " + read(err).decode())
    port = read(err).decode().split("hosting on port ")[1].split()[0]
    console = os.path.join(host_dir, "Console.txt")
    leaver = spawn(vqsim, os.path.join(scratch, "leaver%d" % run), ["--join", "127.0.0.1:" + port, "--skills", "%d2" % run, "--equips"])
    wait(lambda: read(console).count(b"Logged in") >= 1, 20)
    stays = spawn(vqsim, os.path.join(scratch, "stays%d" % run), ["--join", "127.0.0.1:" + port, "--skills", "%d3" % run, "--equips"])
    wait(lambda: len(turn_lines(host_dir)) >= LEAVE_AT, 60)
    # The host is held while the others click on; the leaver goes meanwhile.
    host.send_signal(signal.SIGSTOP)
    time.sleep(0.3)
    leaver.kill()
    leaver.wait()
    host.send_signal(signal.SIGCONT)
    host.wait(timeout=120)
    stays.wait(timeout=60)
    rep = read(os.path.join(host_dir, "TempRep.rep"))
    return host_dir, rep


def main():
    build = os.path.abspath(sys.argv[1])
    vqsim = os.path.join(build, "src", "tools", "vqsim", "vqsim")
    scratch = tempfile.mkdtemp()
    try:
        for run in range(1, 30):
            host_dir, rep = attempt(vqsim, scratch, run)
            if not leave_span_ok(rep):
                continue
            expected = turn_lines(host_dir)
            played = os.path.join(scratch, "played%d" % run)
            os.makedirs(played)
            shutil.copy(os.path.join(host_dir, "TempRep.rep"), played)
            with open(os.path.join(played, "out.txt"), "w") as out:
                subprocess.run([vqsim, "--replay", "TempRep.rep"], cwd=played, stdout=out, check=True)
            if turn_lines(played) != expected:
                sys.exit("run %d: the playback does not print the host's turns" % run)
            os.makedirs(OUT, exist_ok=True)
            shutil.copy(os.path.join(host_dir, "TempRep.rep"), os.path.join(OUT, "ChangesAndLeave.rep"))
            with open(os.path.join(OUT, "ChangesAndLeave.turns"), "w") as f:
                f.write("\n".join(expected) + "\n")
            print("run %d: %d turns, %d bytes" % (run, len(expected), len(rep)))
            return
        sys.exit("no run had a leave with changes of every kind in its turn")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
