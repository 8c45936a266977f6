#!/usr/bin/env python3
"""Checks that every room of a tree includes only rooms below it.

Two trees have a floor plan (docs/ARCHITECTURE.md draws both), told apart
by the folder's name:

  src/ (the installer and its library), top to bottom:

    startup -> wizard -> sequence -> package -> install -> restext -> ui | context -> win -> core

  tools/pack/ (the builder), top to bottom, standing on src/'s two lowest:

    cli -> sign | starter -> package -> pe | text | images -> host -> win -> core

A room may include its own headers and those of any lower floor; rooms
that share a floor include neither each other nor anything above. The
builder takes nothing from src/ but core (the portable rules) and win (the
owners of Windows handles, for its Windows host).
Usage: check_layers.py FOLDER...   (each FOLDER a src/ or a tools/pack/)
Prints each include that runs upward or sideways and exits 1 when there is one.
"""
import os
import re
import sys

SRC_FLOORS = [["core"], ["win"], ["ui", "context"], ["restext"], ["install"], ["package"],
              ["sequence"], ["wizard"], ["startup"]]
BUILDER_FLOORS = [["core"], ["win"], ["host"], ["pe", "text", "images"], ["package"],
                  ["sign", "starter"], ["cli"]]
# The floors of src/ that are no folder of the builder's tree.
BUILDER_FROM_SRC = {"core", "win"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z_]+)/[^"]+"')
SOURCE_SUFFIXES = (".h", ".cpp", ".c")


def plan_for(folder):
    """The floor plan of a tree, by the name of its folder."""
    name = os.path.basename(os.path.normpath(folder))
    if name == "src":
        return SRC_FLOORS, set()
    if name == "pack":
        src_only = {room for floor in SRC_FLOORS for room in floor} - {r for f in BUILDER_FLOORS for r in f}
        return BUILDER_FLOORS, src_only
    raise SystemExit("check_layers: no floor plan for %s (a src/ or a tools/pack/ folder)" % folder)


def violations(tree):
    floors, foreign = plan_for(tree)
    rank = {room: i for i, floor in enumerate(floors) for room in floor}
    outside = BUILDER_FROM_SRC if floors is BUILDER_FLOORS else set()
    found = []
    for room in sorted(os.listdir(tree)):
        folder = os.path.join(tree, room)
        if not os.path.isdir(folder):
            continue
        if room not in rank or room in outside:
            found.append("%s: a room the floor plan does not know; add it to docs/ARCHITECTURE.md "
                         "and to this check" % os.path.join(os.path.basename(tree), room))
            continue
        for dirpath, _, names in os.walk(folder):
            for name in sorted(names):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.join(dirpath, name)
                where = os.path.relpath(path, os.path.dirname(tree))
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or m.group(1) == room:
                            continue
                        included = m.group(1)
                        if included in foreign:
                            found.append("%s:%d: %s includes %s: the builder uses only src/core and src/win"
                                         % (where, number, room, line.strip()))
                        elif included in rank and rank[included] >= rank[room]:
                            found.append("%s:%d: %s includes %s, which is not below it"
                                         % (where, number, room, line.strip()))
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    trees = sys.argv[1:] or [os.path.join(here, "..", "..", "src"), os.path.join(here, "..", "..", "tools", "pack")]
    found = []
    for tree in trees:
        found += violations(os.path.abspath(tree))
    for v in found:
        print(v)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
