#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: small real inputs of each kind.

usage: seeds.py SEEDS_DIR [DIST_DIR]
With DIST_DIR holding dariza-pack, setup.exe and OstraRes.dll, a package built
by the real builder joins the hand-made ones (its stub and library cut short
and the trailer rewritten to match, so the seed stays small).
"""
import os
import struct
import subprocess
import sys
import tempfile

# The tests' model of the package format, shared with the end-to-end tests.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from pkgformat import (DIRECTORY_SIZE, SIGNATURE, TAIL_MAX, TRAILER_SIZE, UNSIGNED_TAIL, Package,  # noqa: E402
                       FormatError, Trailer, archive, assemble, directory, lzma_block)


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


LIBRARY_ENTRIES = [b"OstraResInit", b"OstraResFree", b"GetResString", b"GetResStrings", b"GetResImage"]


def mini_pe(dll=True, exports=LIBRARY_ENTRIES):
    """A 1 KB PE32 image: headers, one 512-byte section at RVA 0x1000 and,
    in its second half, an export directory naming `exports`."""
    f = bytearray(0x400)
    f[0:2] = b"MZ"
    struct.pack_into("<I", f, 0x3C, 0x40)
    f[0x40:0x44] = b"PE\0\0"
    coff, opt = 0x44, 0x58
    struct.pack_into("<HHIIIHH", f, coff, 0x14C, 1, 0, 0, 0, 0xE0, 0x0102 | (0x2000 if dll else 0))
    struct.pack_into("<H", f, opt, 0x10B)
    struct.pack_into("<III", f, opt + 28, 0x400000, 0x1000, 0x200)  # image base, alignments
    struct.pack_into("<II", f, opt + 56, 0x2000, 0x200)             # image size, header size
    struct.pack_into("<H", f, opt + 68, 2)
    struct.pack_into("<I", f, opt + 92, 16)
    sec = opt + 0xE0
    f[sec:sec + 5] = b".text"
    struct.pack_into("<IIII", f, sec + 8, 0x200, 0x1000, 0x200, 0x200)
    struct.pack_into("<I", f, sec + 36, 0x60000020)
    n, d = len(exports), 0x300
    funcs, names, ords = d + 40, d + 40 + 4 * n, d + 40 + 8 * n
    at = ords + 2 * n
    rva = lambda off: off - 0x200 + 0x1000
    struct.pack_into("<IIIII", f, d + 20, n, n, rva(funcs), rva(names), rva(ords))
    for i, name in enumerate(exports):
        struct.pack_into("<I", f, funcs + 4 * i, 0x1000)
        struct.pack_into("<I", f, names + 4 * i, rva(at))
        struct.pack_into("<H", f, ords + 2 * i, i)
        f[at:at + len(name)] = name
        at += len(name) + 1
    struct.pack_into("<II", f, opt + 96, rva(d), at - d)
    return bytes(f)


def bundle(text, images=()):
    """The configuration bundle appended to the reference library."""
    body = b"OSTRACFG" + text
    table = b""
    for name, bmp in images:
        body += name + b"\0" + bmp
        table += struct.pack("<II", len(name), len(bmp))
    return body + table + struct.pack("<II", len(text), len(images)) + b"OSTRACFG"


def package(files, licence=b"", tail=UNSIGNED_TAIL, library=b"MZ fake resource library\0" * 4,
            stub=b"MZ" + b"\0" * 62):
    return assemble(stub, lzma_block(archive(files)), library, licence, tail=tail)


SAMPLE_FILES = [
    (b"$setupdir\\desktop.ini", b"[.ShellClassInfo]\r\n", 0),
    (b"$setupdir\\OstraSvr.exe", b"MZ" + bytes(range(256)) * 4, 3),
    (b"$setupdir\\OstraSvr.log", b"", 0),
    (b"$setupdir\\Setup.ini", b"[setup]\r\nx=1\r\n", 4),
    (b"$windows\\ZIZIV.exe", b"MZ assistant" * 20, 0),
]

RESOURCE_TEXT = b"\r\n".join([
    b"#setup_Caption=Install ",
    b"#setup_Welcome2=This will install $name($ver).<br><br>Click Next.",
    b"#setup_Folder2",
    b"#setup_ListView1=File,Size",
    b" setup_Exists=The folder %s exists.<br>Continue? 100%%",
    b"[setup]",
    b"setupdir=$pf\\Filter",
    b"config=\"$setupdir\\update.exe\" -C",
    b"[shortcut]",
    b"assist=ZIZIV.exe",
    b"$group\\Help=$setupdir\\help.chm",
    b"$group\\Run $name=$setupdir\\OstraSvr.exe",
    b"",
    b"[product]",
    b"name=Filter Pro",
    b"ver=1.2.3.4",
    b"school=2",
]) + b"\r\n"


def real_package(dist):
    tools = [os.path.join(dist, n) for n in ("dariza-pack", "setup.exe", "OstraRes.dll")]
    if not all(os.path.isfile(t) for t in tools):
        return None
    with tempfile.TemporaryDirectory() as tmp:
        for name, body, _ in SAMPLE_FILES:
            write(tmp, name.decode().split("\\")[-1], body)
        switches = {0: "", 3: "\t/AUTORUN /CORE", 4: "\t/SETTINGS"}
        listing = "".join("%s\t%s%s\n" % (n.decode().split("\\")[-1], n.decode(), switches[f])
                          for n, _, f in SAMPLE_FILES)
        write(tmp, "files.lst", listing.encode())
        out = os.path.join(tmp, "pkg.exe")
        write(tmp, "resource.txt", RESOURCE_TEXT)
        cmd = [tools[0], "build", "--stub", tools[1], "--files", os.path.join(tmp, "files.lst"),
               "--resource-text", os.path.join(tmp, "resource.txt"), "--reference-library", tools[2],
               "--unsigned-tail", "--output", out]
        if subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            return None
        with open(out, "rb") as f:
            pkg = f.read()
    # Keep the builder's payload block and trailer layout, but cut the stub to
    # a few bytes and the library to its first 512, so the seed stays small.
    try:
        built = Package.parse(pkg)
    except FormatError:
        return None
    return assemble(b"MZ" + b"\0" * 62, built.payload, built.library[:512], built.licence, tail=len(built.tail),
                    unpacked=built.trailer.unpacked_size)


def main():
    seeds = sys.argv[1]
    dist = sys.argv[2] if len(sys.argv) > 2 else ""

    pkg = package(SAMPLE_FILES, licence=b"Licence text.\r\n")
    packages = {
        "sample": pkg,
        "no-licence-last-position": package(SAMPLE_FILES, tail=TAIL_MAX),
        "one-file": package([(b"$setupdir\\a.txt", b"hello", 0)]),
        "sixty-four": package([(b"$setupdir\\f%02d" % i, b"x" * i, 0) for i in range(64)]),
    }
    real = real_package(dist) if dist else None
    if real:
        packages["built"] = real
    for name, data in packages.items():
        write(os.path.join(seeds, "fuzz_package"), name, data)

    # The inspector's seeds: the same, and packages whose stub and library
    # are small PE images, so that every check down to the tail is reached.
    lib = mini_pe() + bundle(RESOURCE_TEXT, [(b"setup1.bmp", b"BM" + b"\0" * 60)])
    inspect = dict(packages)
    inspect["configured-library"] = package(SAMPLE_FILES, licence=b"Licence.\r\n", library=lib, stub=mini_pe(False, []))
    inspect["library-lacking-an-entry"] = package(SAMPLE_FILES, library=mini_pe(exports=LIBRARY_ENTRIES[:4]) +
                                                  bundle(RESOURCE_TEXT), stub=mini_pe(False, []))
    inspect["text-without-folder"] = package(SAMPLE_FILES, library=mini_pe() + bundle(b"name=Filter\r\n"),
                                             stub=mini_pe(False, []))
    inspect["bare-trailer"] = package(SAMPLE_FILES, tail=0, library=lib, stub=mini_pe(False, []))
    for name, data in inspect.items():
        write(os.path.join(seeds, "fuzz_inspect"), name, data)

    write(os.path.join(seeds, "fuzz_trailer"), "sample", pkg[-(TRAILER_SIZE + TAIL_MAX) - 200:])
    write(os.path.join(seeds, "fuzz_trailer"), "bare",
          bytes(64) + Trailer(64, 13, DIRECTORY_SIZE, 0, 0, 0, 0, SIGNATURE).pack() + bytes(UNSIGNED_TAIL + 10))
    write(os.path.join(seeds, "fuzz_trailer"), "capitals",
          bytes(64) + Trailer(0, 0, 0, 0, 0, 0, 0, b"KAOSTRAS").pack() + bytes(UNSIGNED_TAIL))

    arch = archive(SAMPLE_FILES)
    write(os.path.join(seeds, "fuzz_directory"), "sample", arch[-DIRECTORY_SIZE:] + struct.pack("<q", len(arch)))
    write(os.path.join(seeds, "fuzz_directory"), "long-names",
          directory([(0, 1, b"a" * 62, 4), (1, 1, b"b" * 63, 0), (2, 0, b"c" * 63 + b"Z", 0)]) + b"\x10")

    write(os.path.join(seeds, "fuzz_restext"), "package-text", RESOURCE_TEXT)
    write(os.path.join(seeds, "fuzz_restext"), "message", b"The folder %s has %d files, 100%%.<br>Continue?")

    for i, line in enumerate([
        b"\"C:\\Program Files\\setup.exe\" -s -f2C:\\r.ini",
        b"\"C:\\windows\\temp\\dariza.exe\" -reboot \"C:\\Program Files\\Filter\\\"",
        b"setup.exe \"\"pathD:\\X -F2\"C:\\my dir\\r.ini\" -S",
        b"setup.exe\t-REBOOT D:\\X",
    ]):
        write(os.path.join(seeds, "fuzz_cmdline"), "line%d" % i, line)


if __name__ == "__main__":
    main()
