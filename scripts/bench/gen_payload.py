#!/usr/bin/env python3
"""Generates the benchmark payloads deterministically.

"large": about 100 MiB in 32 files, a mix that stresses the compressor the way
a real product does: Windows executables and libraries (from this machine's
Wine installation and the mingw-w64 runtime), prose-like text, and data that
is already compressed. "small": the demo product when it exists, otherwise a
handful of small files. "tiny": one 1 KiB file, for the memory floor of an
installer process.

The same inputs on the same machine give byte-identical files; a manifest
(name, size, sha256) is written beside them so that runs can be compared and
an installation can be verified file by file.
"""
import argparse
import glob
import hashlib
import json
import lzma
import os
import random
import re
import shutil
import sys

SEED = 20240517
WINE_DIR = "/usr/lib/i386-linux-gnu/wine/i386-windows"
MINGW_DIRS = sorted(glob.glob("/usr/lib/gcc/i686-w64-mingw32/*-win32")) + \
    sorted(glob.glob("/usr/lib/gcc/i686-w64-mingw32/*"))
TARGET_TOTAL = 100 * 1024 * 1024
FILE_COUNT = 32

# Shares of the large payload (bytes); the executables fill what is left.
TEXT_SIZES = [4_200_000, 3_600_000, 3_100_000, 2_700_000, 2_300_000, 1_900_000, 1_400_000, 900_000]
MINGW_FILES = ["libstdc++-6.dll", "libgcc_s_dw2-1.dll"]
# Compressed members: large Wine files that are not among the executables,
# each packed with xz preset 0 (fast, and still leaves nothing to gain).
COMPRESSED_SOURCES = ["mshtml.dll", "wined3d.dll", "shell32.dll", "msxml3.dll"]


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def make_vocabulary(rng, count=6000):
    onsets = ["", "b", "c", "d", "f", "g", "h", "j", "k", "l", "m", "n", "p", "r", "s", "t", "v", "w",
              "br", "cl", "dr", "fr", "gr", "pl", "pr", "sh", "st", "th", "tr", "wh"]
    vowels = ["a", "e", "i", "o", "u", "ai", "ea", "ee", "ou", "io"]
    codas = ["", "", "n", "r", "s", "t", "l", "m", "nd", "st", "ng", "ck", "rt"]
    words = set()
    while len(words) < count:
        n = rng.choice([1, 1, 2, 2, 2, 3, 3, 4])
        w = "".join(rng.choice(onsets) + rng.choice(vowels) + rng.choice(codas) for _ in range(n))
        if 1 < len(w) < 16:
            words.add(w)
    words = sorted(words)
    rng.shuffle(words)
    return words


def prose(rng, words, weights, size):
    """Sentences of Zipf-distributed words, in paragraphs, CR LF line ends."""
    out = []
    total = 0
    while total < size:
        para = []
        for _ in range(rng.randint(3, 9)):
            n = rng.randint(5, 24)
            ws = rng.choices(words, cum_weights=weights, k=n)
            ws[0] = ws[0].capitalize()
            for i in range(2, n - 1, rng.randint(5, 11)):
                ws[i] += ","
            para.append(" ".join(ws) + rng.choice([".", ".", ".", "?", "!"]))
        # Wrap at about 76 columns like a plain-text document.
        line, lines = "", []
        for token in " ".join(para).split(" "):
            if len(line) + len(token) + 1 > 76:
                lines.append(line)
                line = token
            else:
                line = token if not line else line + " " + token
        lines.append(line)
        block = ("\r\n".join(lines) + "\r\n\r\n").encode("ascii")
        out.append(block)
        total += len(block)
    return b"".join(out)[:size]


def find_mingw(name):
    for d in MINGW_DIRS:
        p = os.path.join(d, name)
        if os.path.isfile(p):
            return p
    sys.exit(f"gen_payload: mingw runtime file {name} not found")


def gen_large(out):
    rng = random.Random(SEED)
    files = []  # (name, bytes or source path)

    for name in MINGW_FILES:
        files.append((name, find_mingw(name)))

    words = make_vocabulary(rng)
    acc, weights = 0.0, []
    for rank in range(1, len(words) + 1):
        acc += 1.0 / rank ** 1.07
        weights.append(acc)
    for i, size in enumerate(TEXT_SIZES):
        files.append((f"manual{i + 1:02d}.txt", prose(rng, words, weights, size)))

    for src in COMPRESSED_SOURCES:
        p = os.path.join(WINE_DIR, src)
        with open(p, "rb") as f:
            data = f.read()
        files.append((src.replace(".", "_") + ".xz", lzma.compress(data, preset=0)))

    used = sum(os.path.getsize(v) if isinstance(v, str) else len(v) for _, v in files)
    need = FILE_COUNT - len(files)
    budget = TARGET_TOTAL - used
    # Executables and libraries: a seeded pick among mid-sized Wine binaries,
    # sized so that the whole payload comes to about TARGET_TOTAL.
    pool = sorted(p for p in glob.glob(os.path.join(WINE_DIR, "*.dll")) + glob.glob(os.path.join(WINE_DIR, "*.exe"))
                  if os.path.basename(p) not in COMPRESSED_SOURCES)
    rng.shuffle(pool)
    picked, remaining, families = [], budget, set()
    for p in pool:
        if len(picked) == need:
            break
        size = os.path.getsize(p)
        slots_left = need - len(picked)
        fair = remaining / slots_left
        # Keep each pick within a band around the fair share of what is left.
        if slots_left == 1:
            ok = abs(size - remaining) <= 0.3 * remaining + 200_000
        else:
            ok = 0.4 * fair <= size <= 1.8 * fair and remaining - size > 0
        # One member per family (d3dx9_*, msvcr*...): near-identical copies
        # would flatter a solid compressor.
        family = re.sub(r"[0-9_]+", "", os.path.basename(p).lower())
        if ok and family not in families:
            families.add(family)
            picked.append(p)
            remaining -= size
    if len(picked) != need:
        sys.exit(f"gen_payload: could not pick {need} executables from {WINE_DIR}")
    for p in sorted(picked):
        files.append((os.path.basename(p), p))
    return files


def gen_small(out, demo_list):
    if demo_list:
        return None  # the demo product is packed from its own list
    rng = random.Random(SEED + 1)
    words = make_vocabulary(rng, 800)
    acc, weights = 0.0, []
    for rank in range(1, len(words) + 1):
        acc += 1.0 / rank
        weights.append(acc)
    files = [("readme.txt", prose(rng, words, weights, 6_000)),
             ("licence.txt", prose(rng, words, weights, 14_000)),
             ("settings.ini", b"[main]\r\nmode=1\r\nlevel=3\r\n")]
    for exe in ["notepad.exe", "regedit.exe", "winver.exe"]:
        files.append((exe, os.path.join(WINE_DIR, exe)))
    return files


def gen_tiny():
    """One 1 KiB file: the floor that every installation starts from."""
    rng = random.Random(SEED + 2)
    words = make_vocabulary(rng, 200)
    weights = [float(i + 1) for i in range(len(words))]
    return [("tiny.txt", prose(rng, words, weights, 1024))]


def materialise(files, out):
    if os.path.isdir(out):
        shutil.rmtree(out)
    os.makedirs(os.path.join(out, "files"))
    manifest = []
    for name, v in files:
        dst = os.path.join(out, "files", name)
        if isinstance(v, str):
            shutil.copyfile(v, dst)
        else:
            with open(dst, "wb") as f:
                f.write(v)
        manifest.append({"name": name, "size": os.path.getsize(dst), "sha256": sha256(dst),
                         "source": v if isinstance(v, str) else "generated"})
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump({"seed": SEED, "files": manifest}, f, indent=1)
    return manifest


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("kind", choices=["large", "small", "tiny"])
    ap.add_argument("out")
    args = ap.parse_args()
    files = {"large": lambda: gen_large(args.out), "small": lambda: gen_small(args.out, None),
             "tiny": gen_tiny}[args.kind]()
    manifest = materialise(files, args.out)
    total = sum(m["size"] for m in manifest)
    print(f"{args.kind}: {len(manifest)} files, {total} bytes -> {args.out}")


if __name__ == "__main__":
    main()
