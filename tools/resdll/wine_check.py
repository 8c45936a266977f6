#!/usr/bin/env python3
"""Checks the reference resource library under Wine: configures it with the
builder (a text and 4-, 8- and 24-bit bitmaps), loads it through
resdll_check.exe the way the installer does, and compares every answer with
what was configured; then checks that the unconfigured library serves nothing.

usage: wine_check.py DARIZA_PACK RESDLL_BUILD_DIR WORK_DIR"""
import os
import shutil
import struct
import subprocess
import sys


def bmp(bits, width, height, palette):
    stride = (width * bits + 31) // 32 * 4
    rows = abs(height)
    pixels = bytes((i * 37 + 11) & 0xFF for i in range(stride * rows))
    pal = b"".join(struct.pack("<BBBB", i * 9 & 0xFF, i * 5 & 0xFF, i * 3 & 0xFF, 0) for i in range(palette))
    off = 14 + 40 + len(pal)
    head = struct.pack("<2sIHHI", b"BM", off + len(pixels), 0, 0, off)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, 0, 2835, 2835, palette, 0)
    return head + info + pal + pixels, pixels


def run(env, work, exe, dll, requests):
    out = os.path.join(work, "out.txt")
    # Output goes to a file, never a pipe: wineserver would inherit a pipe
    # and keep it open after the program ends.
    with open(out, "wb") as f:
        subprocess.run(["wine", exe, dll] + requests, stdout=f, stderr=subprocess.DEVNULL, env=env,
                       timeout=120, check=False)
    with open(out, "rb") as f:
        return f.read().decode("latin-1").replace("\r\n", "\n").split("\n")


def main():
    pack, resdll, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    env = dict(os.environ, WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d", WINEARCH="win32")
    with open(os.path.join(work, "boot.log"), "wb") as f:
        subprocess.run(["wineboot", "-i"], stdout=f, stderr=f, env=env, timeout=180, check=True)

    long_value = "v" * 1100
    text_lines = ["#setup_Caption=Install ", " name=Message", "name=Demo", "a=b=c", "no equals sign",
                  "[setup]", "Key With Blanks=spaced", "long=" + long_value, "caf\xe9=accent"]
    text = "\r\n".join(text_lines) + "\r\n"
    with open(os.path.join(work, "res.txt"), "wb") as f:
        f.write(text.encode("latin-1"))
    images = {"setup1.bmp": bmp(4, 3, 2, 16), "Setup2.BMP": bmp(8, 5, 3, 256), "top.bmp": bmp(24, 3, -2, 0)}
    args = [pack, "library", "--resource-text", os.path.join(work, "res.txt"),
            "--reference-library", os.path.join(resdll, "OstraRes.dll"), "--output", os.path.join(work, "OstraRes.dll")]
    for name, (data, _) in images.items():
        path = os.path.join(work, name + ".file")
        with open(path, "wb") as f:
            f.write(data)
        args += ["--image", name + "=" + path]
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)
    exe = os.path.join(work, "resdll_check.exe")
    shutil.copy(os.path.join(resdll, "resdll_check.exe"), exe)

    failures = []

    def expect(got, want, what):
        if got != want:
            failures.append("%s: got %r, want %r" % (what, got, want))

    requests = ["k:NAME", "k: name", "k:missing", "k:a", "k:key with blanks", "k:long", "k:no equals sign",
                "k:CAF\xc9", "lines", "i:SETUP1.BMP", "i:setup2.bmp", "i:top.bmp", "i:absent.bmp"]
    out = run(env, work, exe, os.path.join(work, "OstraRes.dll"), requests)
    expect(out[0], "init=1", "init")
    expect(out[1], "key[NAME]=4:Demo", "key, other letter case")
    expect(out[2], "key[ name]=7:Message", "key with a leading blank")
    expect(out[3], "key[missing]=0:", "absent key")
    expect(out[4], "key[a]=3:b=c", "value holding '='")
    expect(out[5], "key[key with blanks]=6:spaced", "key with blanks, in a section")
    expect(out[6], "key[long]=1023:" + long_value[:1023], "value cut at 1023 characters")
    expect(out[7], "key[no equals sign]=0:", "line without '='")
    expect(out[8], "key[CAF\xc9]=6:accent", "ANSI letter case")
    expect(out[9:9 + len(text_lines)], ["line:" + l for l in text_lines], "GetResStrings lines")
    expect(out[9 + len(text_lines)], "lines=%d" % len(text_lines), "GetResStrings count")
    rest = out[10 + len(text_lines):]
    for i, (name, bits, w, h) in enumerate([("setup1.bmp", 4, 3, 2), ("Setup2.BMP", 8, 5, 3), ("top.bmp", 24, 3, 2)]):
        want = "image[%s]=%dx%d bpp=%d bits=%s" % (requests[9 + i][2:], w, h, bits, images[name][1].hex())
        expect(rest[i], want, "image " + name)
    expect(rest[3], "image[absent.bmp]=none", "absent image")
    expect(rest[4], "free=1", "free")

    out = run(env, work, exe, os.path.join(resdll, "OstraRes.dll"), ["k:name", "lines", "i:setup1.bmp"])
    expect(out[:5], ["init=0", "key[name]=0:", "lines=0", "image[setup1.bmp]=none", "free=1"], "unconfigured library")

    subprocess.run(["wineserver", "-k"], env=env, timeout=60, check=False)
    for f in failures:
        print("FAIL " + f)
    print("resdll under Wine: %s" % ("FAILED" if failures else "OK"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
