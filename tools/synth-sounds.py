#!/usr/bin/env python3
"""Synthesises the game's sound effects with sox from a list (content/sounds/sounds.txt).

usage: synth-sounds.py LIST OUT_DIR

Each line: name, length in seconds, the sox synth arguments, and after "|" further sox
effects. Every file is written as mono 16-bit PCM at 22050 Hz and normalised to -3 dBFS.
A file is rewritten only when its bytes change, so the build stays quiet.
"""
import os
import subprocess
import sys
import tempfile


def parse(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            synth, _, effects = line.partition("|")
            words = synth.split()
            if len(words) < 3:
                sys.exit(f"{path}:{number}: expected a name, a length and a synth")
            rows.append((words[0], words[1], words[2:], effects.split()))
    return rows


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    rows = parse(sys.argv[1])
    out_dir = sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    for name, seconds, synth, effects in rows:
        target = os.path.join(out_dir, name + ".wav")
        with tempfile.TemporaryDirectory() as tmp:
            made = os.path.join(tmp, name + ".wav")
            command = ["sox", "-n", "-r", "22050", "-c", "1", "-b", "16", made, "synth", seconds]
            command += synth + ["gain", "-12"] + effects + ["norm", "-3"]
            subprocess.run(command, check=True)
            with open(made, "rb") as f:
                data = f.read()
        old = None
        if os.path.exists(target):
            with open(target, "rb") as f:
                old = f.read()
        if old != data:
            with open(target, "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
