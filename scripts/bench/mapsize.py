#!/usr/bin/env python3
"""Where the bytes of a Windows image come from, read from its GNU ld link
map (`-Wl,-Map,FILE`): the size each input object contributes to the output
sections that end up in the file, summed per object and per group (our code,
libstdc++, libsupc++, libgcc_eh, the LZMA decoder, the C runtime).

usage: mapsize.py MAP [--top N] [--groups]
       mapsize.py MAP --compare OTHER_MAP   (per object: before, after, change)
"""
import argparse
import re
import sys

# Sections that occupy file space (.bss does not; debug sections are stripped).
FILE_SECTIONS = (".text", ".data", ".rdata", ".eh_frame", ".pdata", ".xdata", ".idata", ".CRT", ".tls", ".rsrc",
                 ".reloc", ".edata", ".gcc_except_table")

ENTRY = re.compile(r"^\s*(\S+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")


def member_name(path):
    """'…/libstdc++.a(string-inst.o)' -> 'libstdc++.a(string-inst.o)'; our
    objects keep their last two path parts."""
    path = path.strip()
    if re.search(r"\.ltrans\d*\.ltrans\.o$", path):
        return "link-time optimised code (src/ and the core)"
    m = re.match(r"^(.*/)?([^/]+\.a)\((.+)\)$", path)
    if m:
        return f"{m.group(2)}({m.group(3)})"
    parts = path.split("/")
    return "/".join(parts[-2:])


def group_of(obj):
    if re.search(r"\.res\)?$", obj):
        return "resources (manifest, icon, version information)"
    if obj.startswith("libstdc++.a("):
        name = obj[len("libstdc++.a("):-1]
        # libsupc++ is folded into libstdc++.a: its members are the exception
        # runtime, type information and operator new/delete.
        if re.match(r"(eh_|new_|del_|tinfo|class_type|si_class|vmi_class|pbase|pointer_type|fundamental|"
                    r"pure|guard|bad_|vterminate|cp-demangle|atexit|dyncast|vec)", name):
            return "libsupc++ (exception runtime, type information, new/delete)"
        return "libstdc++"
    if obj.startswith("libgcc_eh.a("):
        return "libgcc_eh (unwinder)"
    if obj.startswith("libgcc.a("):
        return "libgcc"
    if obj.startswith("liblzmadec.a("):
        return "LZMA decoder"
    if re.match(r"lib(mingw32|mingwex|msvcrt|moldname|kernel32|user32|gdi32|advapi32|shell32|ole32|oleaut32|"
                r"comctl32|comdlg32|msimg32|uuid|winspool)\.a\(", obj) or obj.endswith(("crt2.o", "crtbegin.o",
                                                                                         "crtend.o", "dllcrt2.o")):
        return "C runtime and import stubs"
    return "ours"


def parse(path):
    """{object: bytes} over the sections that take file space."""
    sizes = {}
    in_map = False
    out_section = None
    pending = None  # input section name on a line of its own (long names wrap)
    with open(path, errors="replace") as f:
        for line in f:
            if line.startswith("Linker script and memory map"):
                in_map = True
                continue
            if not in_map:
                continue
            if line and not line[0].isspace():
                out_section = line.split()[0] if line.split() else None
                pending = None
                continue
            if out_section is None or not out_section.startswith(FILE_SECTIONS) or out_section.startswith(
                    (".debug", ".bss")):
                continue
            s = line.rstrip("\n")
            m = ENTRY.match(s)
            if m and (m.group(1) or pending):
                size = int(m.group(3), 16)
                obj = m.group(4)
                if size and not obj.startswith("*") and ("(" in obj or obj.endswith(".o") or ".obj" in obj):
                    key = member_name(obj)
                    sizes[key] = sizes.get(key, 0) + size
                pending = None
            elif re.match(r"^ (\.|\*)\S+$", s):
                pending = s.strip()
    return sizes


def groups(sizes):
    g = {}
    for obj, n in sizes.items():
        k = group_of(obj)
        g[k] = g.get(k, 0) + n
    return g


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("map")
    ap.add_argument("--top", type=int, default=40)
    ap.add_argument("--compare")
    a = ap.parse_args()
    now = parse(a.map)
    if a.compare:
        other = parse(a.compare)
        keys = sorted(set(now) | set(other), key=lambda k: -abs(other.get(k, 0) - now.get(k, 0)))
        print(f"{'object':60} {'this':>9} {'other':>9} {'change':>9}")
        for k in keys[:a.top]:
            print(f"{k:60} {now.get(k, 0):9,} {other.get(k, 0):9,} {other.get(k, 0) - now.get(k, 0):+9,}")
        print(f"{'total':60} {sum(now.values()):9,} {sum(other.values()):9,} "
              f"{sum(other.values()) - sum(now.values()):+9,}")
        return
    print("group totals:")
    for k, n in sorted(groups(now).items(), key=lambda kv: -kv[1]):
        print(f"  {k:62} {n:9,}")
    print(f"  {'total':62} {sum(now.values()):9,}")
    print(f"\nlargest objects:")
    for k, n in sorted(now.items(), key=lambda kv: -kv[1])[:a.top]:
        print(f"  {k:62} {n:9,}  [{group_of(k)}]")


if __name__ == "__main__":
    sys.exit(main())
