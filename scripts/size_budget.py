#!/usr/bin/env python3
"""Checks the Windows images against their size budget (windows/size-budget)
and says where the bytes come from: the image's sections from its PE header,
and per runtime part and per object from its GNU ld link map (the sums of
scripts/bench/mapsize.py).

usage: size_budget.py BUDGET NAME=IMAGE[:MAP] ...

Exit code 0 when every image is within its line, 1 when one is past it
(the largest contributors are listed), 2 for a missing file or a budget
without a line for an image.
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "bench"))
import mapsize  # noqa: E402


def read_budget(path):
    budget = {}
    with open(path) as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            parts = line.split()
            if len(parts) != 2 or not parts[1].isdigit():
                raise ValueError(f"{path}:{number}: expected 'NAME BYTES', got {line!r}")
            budget[parts[0]] = int(parts[1])
    return budget


def pe_sections(path):
    """[(name, bytes in the file)] from the section table; [] if it is not a PE image."""
    with open(path, "rb") as f:
        data = f.read(4096)
    if data[:2] != b"MZ" or len(data) < 0x40:
        return []
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        return []
    count, optional = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional
    sections = []
    for i in range(count):
        at = table + 40 * i
        if at + 40 > len(data):
            break
        name = data[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
        raw_size = struct.unpack_from("<I", data, at + 16)[0]
        sections.append((name, raw_size))
    return sections


def describe(name, image, map_path, top):
    lines = []
    sections = pe_sections(image)
    if sections:
        lines.append("    sections: " + ", ".join(f"{n} {s:,}" for n, s in sorted(sections, key=lambda x: -x[1]) if s))
    if map_path and os.path.exists(map_path):
        sizes = mapsize.parse(map_path)
        groups = sorted(mapsize.groups(sizes).items(), key=lambda kv: -kv[1])
        lines.append(f"    by part ({os.path.basename(map_path)}): " + ", ".join(f"{k} {n:,}" for k, n in groups))
        if top:
            lines.append("    largest contributors:")
            for obj, n in sorted(sizes.items(), key=lambda kv: -kv[1])[:top]:
                lines.append(f"      {n:9,}  {obj}  [{mapsize.group_of(obj)}]")
    elif map_path:
        lines.append(f"    (no link map at {map_path})")
    return lines


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip().splitlines()[3], file=sys.stderr)
        return 2
    try:
        budget = read_budget(argv[1])
    except (OSError, ValueError) as e:
        print(f"size budget: {e}", file=sys.stderr)
        return 2
    status = 0
    report = [f"size budget ({argv[1]}):"]
    for arg in argv[2:]:
        name, _, rest = arg.partition("=")
        image, _, map_path = rest.partition(":")
        if name not in budget:
            print(f"size budget: {argv[1]} has no line for {name}", file=sys.stderr)
            return 2
        if not os.path.exists(image):
            print(f"size budget: {image} is missing (build first)", file=sys.stderr)
            return 2
        size = os.path.getsize(image)
        limit = budget[name]
        if size > limit:
            status = 1
            report.append(f"  {name}: {size:,} bytes, budget {limit:,}: {size - limit:,} bytes over")
            report += describe(name, image, map_path, top=15)
        else:
            report.append(f"  {name}: {size:,} bytes, budget {limit:,}: {limit - size:,} bytes left")
            report += describe(name, image, map_path, top=0)
    print("\n".join(report))
    if status:
        print("size budget: exceeded; take the growth back or raise the line in the budget with its reason")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
