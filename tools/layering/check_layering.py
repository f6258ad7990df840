#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own, when a library's
CMake dependency list names a library of a layer above its own or closes a cycle, or when a
file reads another folder's internal header.

The layers, lowest first: platform < engine/core < engine/services < physics, asm < script
< game/world < game/ai, game/lobby < game/updater, game/replays < game/match (the session)
< game/screens < game/main < editor, launcher, tools. game/ai stands apart from the lobby
client, the updater, replays and the session: none of them may reach it, nor it them; the
updater and replays stand apart from each other. A file may include its own layer and those
below; tests/ and bench/ may include anything. An include is judged by the file it names, as
the compiler finds it: a quoted one beside the including file or relative to it ("./", "../")
first, else from the root; an angle one from the root, and only when that file exists there
(<vector> and <asm/unistd.h> are the system's). Every path is judged with its "." and ".."
taken out, wherever they stand ("game/match/../screens/X.h" is a header of the screens). Includes that name no layer (generated or local
headers) are not judged; neither are dependencies on targets that no CMakeLists.txt of the
tree defines (outside libraries).

A header named *Internal.h is its folder's own: only files of that folder include it, and the
tests of that folder (tests/ and the same path, and the folders below it).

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
    ("game/world", 5),
    ("game/ai", 6),
    ("game/lobby", 6),
    ("game/updater", 7),
    ("game/replays", 7),
    ("game/match", 8),
    ("game/screens", 9),
    ("game/main", 10),
    ("game", 10),
    ("editor", 11),
    ("launcher", 11),
    ("tools", 11),
]
# Layers that may not reach each other, whatever their levels.
APART_GROUPS = [
    ("game/ai", ("game/lobby", "game/updater", "game/replays", "game/match")),
    ("game/updater", ("game/replays",)),
]
APART = {pair for one, others in APART_GROUPS for other in others for pair in ((one, other), (other, one))}
SKIPPED = ("tests", "bench", "build", ".git", "content")
SOURCE_SUFFIXES = (".h", ".hpp", ".inc", ".c", ".cc", ".cpp", ".l", ".y")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# The commands that define a target and those that give it dependencies.
DEFINES = re.compile(r'\b(vq_library|vq_program|add_library|add_executable)\s*\(([^)]*)\)', re.S)
LINKS = re.compile(r'\btarget_link_libraries\s*\(([^)]*)\)', re.S)
KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "STATIC", "SHARED", "OBJECT", "DEPS", "PUBLIC_DEPS", "SOURCES",
            "EXCLUDE"}


def layer_of(path):
    for prefix, level in LAYERS:
        if path == prefix or path.startswith(prefix + "/"):
            return prefix, level
    return None


def reaches_up(own, target):
    return target[1] > own[1] or (own[0], target[0]) in APART


def where(own, target):
    beside = target[1] == own[1] or (own[0], target[0]) in APART
    return "%s is %s %s" % (target[0], "beside" if beside else "above", own[0])


def walk(root):
    """Yields (folder relative to root, its layer, its file names) for every judged folder."""
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        rel_folder = os.path.relpath(folder, root).replace(os.sep, "/")
        if rel_folder == ".":
            dirs[:] = [d for d in dirs if d not in SKIPPED and not d.startswith("build")]
            continue
        own = layer_of(rel_folder)
        if own is not None:
            yield rel_folder, own, sorted(files)


def in_tree(path):
    """The path with its "." and ".." taken out (so that "game/match/../screens/X.h" is judged
    as the screens' header it names), or None when it leads out of the tree."""
    named = os.path.normpath(path).replace(os.sep, "/")
    return None if named == ".." or named.startswith("../") or os.path.isabs(named) else named


def resolve(root, rel_folder, delim, path):
    """The root-relative path an include names, or None when it names no file of the tree."""
    if delim == '"':
        beside = os.path.join(rel_folder, path)
        if path.startswith(("./", "../")) or os.path.isfile(os.path.join(root, beside)):
            return in_tree(beside)
        return in_tree(path)
    named = in_tree(path)
    return named if named is not None and os.path.isfile(os.path.join(root, named)) else None


def includes_of(root, rel_folder, name):
    """Yields (line number, the include as written, the path it names) for each judged include."""
    with open(os.path.join(root, rel_folder, name), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            delim, path = m.group(1), m.group(2)
            named = resolve(root, rel_folder, delim, path)
            if named is not None:
                written = '"%s"' % path if delim == '"' else "<%s>" % path
                yield number, written, named


def check_includes(root):
    faults = []
    for rel_folder, own, files in walk(root):
        for name in files:
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            for number, written, named in includes_of(root, rel_folder, name):
                target = layer_of(named)
                if target and reaches_up(own, target):
                    faults.append("%s/%s:%d: includes %s: %s"
                                  % (rel_folder, name, number, written, where(own, target)))
    return faults


def internal_owner(include):
    """The folder whose internal header the include names, or None."""
    folder, _, name = include.rpartition("/")
    return folder if folder and name.endswith("Internal.h") else None


def reads_own(rel_folder, owner):
    return rel_folder == owner or rel_folder == "tests/" + owner or rel_folder.startswith("tests/" + owner + "/")


def check_internal_headers(root):
    """Every folder but the build trees and the check's own fixture trees, tests and bench among them."""
    faults = []
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root).replace(os.sep, "/")
        dirs[:] = sorted(d for d in dirs if d not in (".git", "content", "fixture") and not d.startswith("build"))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            for number, written, named in includes_of(root, rel_folder, name):
                owner = internal_owner(named)
                if owner is not None and not reads_own(rel_folder, owner):
                    faults.append("%s/%s:%d: includes %s: the internal header of %s"
                                  % (rel_folder, name, number, written, owner))
    return faults


def words(text):
    text = re.sub(r"#[^\n]*", "", text)
    return [w for w in re.split(r"\s+", text) if w]


def read_targets(root):
    """Returns {target: folder} and {target: [dependencies in order]} of the tree's CMake lists."""
    folders, deps = {}, {}
    for rel_folder, own, files in walk(root):
        if "CMakeLists.txt" not in files:
            continue
        with open(os.path.join(root, rel_folder, "CMakeLists.txt"), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for m in DEFINES.finditer(text):
            args = words(m.group(2))
            if not args:
                continue
            name = args[0]
            folders[name] = rel_folder
            deps.setdefault(name, [])
            if m.group(1) in ("vq_library", "vq_program"):
                section = None
                for w in args[1:]:
                    if w in KEYWORDS:
                        section = w
                    elif section in ("DEPS", "PUBLIC_DEPS"):
                        deps[name].append(w)
        for m in LINKS.finditer(text):
            args = words(m.group(1))
            if not args:
                continue
            deps.setdefault(args[0], []).extend(w for w in args[1:] if w not in KEYWORDS)
    return folders, deps


def check_dependencies(root):
    folders, deps = read_targets(root)
    faults = []
    for name in sorted(deps):
        if name not in folders:
            continue
        own = layer_of(folders[name])
        for dep in deps[name]:
            if dep not in folders or dep == name:
                continue
            target = layer_of(folders[dep])
            if reaches_up(own, target):
                faults.append("%s/CMakeLists.txt: %s depends on %s: %s"
                              % (folders[name], name, dep, where(own, target)))
    # Cycles among the tree's own targets, each reported once from its first target by name.
    state, seen_cycles = {}, set()

    def visit(name, path):
        state[name] = 1
        path.append(name)
        for dep in deps.get(name, []):
            if dep not in folders:
                continue
            if state.get(dep) == 1:
                cycle = path[path.index(dep):]
                key = frozenset(cycle)
                if key not in seen_cycles:
                    seen_cycles.add(key)
                    faults.append("%s/CMakeLists.txt: dependency cycle %s"
                                  % (folders[cycle[0]], " -> ".join(cycle + [dep])))
            elif state.get(dep) is None:
                visit(dep, path)
        path.pop()
        state[name] = 2

    for name in sorted(folders):
        if state.get(name) is None:
            visit(name, [])
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = sys.argv[1]
    includes = check_includes(root)
    internals = check_internal_headers(root)
    dependencies = check_dependencies(root)
    for fault in includes:
        print(fault)
    if includes:
        print("layering: %d include(s) reach up a layer" % len(includes))
    for fault in internals:
        print(fault)
    if internals:
        print("layering: %d include(s) of another folder's internal header" % len(internals))
    for fault in dependencies:
        print(fault)
    if dependencies:
        print("layering: %d library dependenc%s reach up a layer or close a cycle"
              % (len(dependencies), "y" if len(dependencies) == 1 else "ies"))
    if includes or internals or dependencies:
        return 1
    print("layering: every include and library dependency stays in its layer or below, every internal header in its folder")
    return 0


if __name__ == "__main__":
    sys.exit(main())
