#!/usr/bin/env python3
"""Checks that every room of src/ includes only rooms below it.

The floors, top to bottom (docs/ARCHITECTURE.md draws them):

    startup -> wizard -> sequence -> package -> install -> restext -> ui | context -> win -> core

A room may include its own headers and those of any lower floor; ui and
context share a floor and include neither each other nor anything above;
win, the Windows floor under both, holds the owners of Windows handles and
the calls every room above shares.
Prints each include that runs upward or sideways and exits 1 when there is one.
"""
import os
import re
import sys

FLOORS = [["core"], ["win"], ["ui", "context"], ["restext"], ["install"], ["package"],
          ["sequence"], ["wizard"], ["startup"]]
RANK = {room: i for i, floor in enumerate(FLOORS) for room in floor}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z_]+)/[^"]+"')


def violations(src):
    found = []
    for room in sorted(os.listdir(src)):
        folder = os.path.join(src, room)
        if not os.path.isdir(folder):
            continue
        if room not in RANK:
            found.append("%s: a room the floor plan does not know; add it to docs/ARCHITECTURE.md "
                         "and to this check" % room)
            continue
        for dirpath, _, names in os.walk(folder):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp", ".c")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or m.group(1) not in RANK or m.group(1) == room:
                            continue
                        if RANK[m.group(1)] >= RANK[room]:
                            found.append("%s:%d: %s includes %s, which is not below it"
                                         % (os.path.relpath(path, os.path.dirname(src)), number, room,
                                            line.strip()))
    return found


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "src")
    found = violations(os.path.abspath(src))
    for v in found:
        print(v)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
