#!/usr/bin/env python3
"""scripts/check-folders.py -- the library's boundary and layering, from the include lines.

Usage: scripts/check-folders.py [SOURCE_ROOT]

Fails (status 1, naming the files) where a public header under include/tavrigen/ includes a
header of the source folders, where a folder of the library includes a program's folder, or
where the folders include each other in a cycle. Reads files only.
"""

import os
import re
import sys

LIBRARY = ["tree", "spectrum", "theory", "estimation", "simulation", "io", "parallel", "families", "analysis"]
PROGRAMS = ["driver", "prep", "plot", "combine"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"', re.M)


def includes(root, folder):
    """(file, folder included) for every quoted include of another folder's header."""
    found = []
    directory = os.path.join(root, folder)
    for name in sorted(os.listdir(directory)) if os.path.isdir(directory) else []:
        if name.endswith((".h", ".cpp")):
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8") as f:
                for target in INCLUDE.findall(f.read()):
                    found.append((os.path.relpath(path, root), target))
    return found


def cycle(graph):
    """One cycle of folders as a list, or None."""
    state = {}

    def visit(v, path):
        state[v] = "open"
        for w in sorted(graph.get(v, ())):
            if state.get(w) == "open":
                return path[path.index(w):] + [w]
            if w not in state:
                found = visit(w, path + [w])
                if found:
                    return found
        state[v] = "done"
        return None

    for v in sorted(graph):
        if v not in state:
            found = visit(v, [v])
            if found:
                return found
    return None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = []
    for path, target in includes(root, os.path.join("include", "tavrigen")):
        if target != "tavrigen":
            problems.append("%s: a public header includes a header of %s/" % (path, target))
    graph = {}
    for folder in LIBRARY + PROGRAMS:
        for path, target in includes(root, folder):
            if target == folder or target == "tavrigen":
                continue
            graph.setdefault(folder, set()).add(target)
            if folder in LIBRARY and target in PROGRAMS:
                problems.append("%s: the library includes the program folder %s/" % (path, target))
    loop = cycle(graph)
    if loop:
        problems.append("the folders include each other: %s" % " -> ".join(loop))
        for a, b in zip(loop, loop[1:]):
            problems += ["  %s includes %s/" % (path, b) for path, target in includes(root, a) if target == b]
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
