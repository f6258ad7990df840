#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own.

The layers, lowest first: platform < engine/core < engine/services < physics, asm < script
< game < editor, launcher, tools. A file may include its own layer and those below; tests/
and bench/ may include anything. Includes that name no layer (generated or local headers)
are not judged.

usage: check_layering.py SOURCE_ROOT
"""
import os
import re
import sys

LAYERS = [
    ("platform", 0),
    ("engine/core", 1),
    ("engine/services", 2),
    ("physics", 3),
    ("asm", 3),
    ("script", 4),
    ("game", 5),
    ("editor", 6),
    ("launcher", 6),
    ("tools", 6),
]
SKIPPED = ("tests", "bench", "build", ".git", "content")
SOURCE_SUFFIXES = (".h", ".hpp", ".inc", ".c", ".cc", ".cpp", ".l", ".y")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    for prefix, level in LAYERS:
        if path == prefix or path.startswith(prefix + "/"):
            return prefix, level
    return None


def check(root):
    faults = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        rel_folder = os.path.relpath(folder, root).replace(os.sep, "/")
        if rel_folder == ".":
            dirs[:] = [d for d in dirs if d not in SKIPPED and not d.startswith("build")]
            continue
        own = layer_of(rel_folder)
        if own is None:
            continue
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = layer_of(m.group(1))
                    if target and target[1] > own[1]:
                        faults.append("%s/%s:%d: includes \"%s\": %s is above %s"
                                      % (rel_folder, name, number, m.group(1), target[0], own[0]))
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    if faults:
        print("layering: %d include(s) reach up a layer" % len(faults))
        return 1
    print("layering: every include stays in its layer or below")
    return 0


if __name__ == "__main__":
    sys.exit(main())
