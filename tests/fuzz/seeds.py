#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets: small real inputs of each kind.

usage: seeds.py SEEDS_DIR [DIST_DIR]
With DIST_DIR holding dariza-pack, setup.exe and OstraRes.dll, a package built
by the real builder joins the hand-made ones (its stub and library cut short
and the trailer rewritten to match, so the seed stays small).
"""
import lzma
import os
import struct
import subprocess
import sys
import tempfile

SIGNATURE = b"kaostras"
SLOTS, SLOT_SIZE = 64, 72


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def trailer(payload_off, payload_size, unpacked, text_off, text_len, lib_off, lib_size, sig=SIGNATURE):
    return struct.pack("<7i", payload_off, payload_size, unpacked, text_off, text_len, lib_off, lib_size) + sig


def directory(entries):
    out = bytearray(SLOTS * SLOT_SIZE)
    for i, (offset, size, name, flags) in enumerate(entries):
        slot = i * SLOT_SIZE
        out[slot:slot + 8] = struct.pack("<ii", offset, size)
        out[slot + 8:slot + 8 + len(name)] = name
        if flags:
            out[slot + 71] = flags
    return bytes(out)


def archive(files):
    data, entries = b"", []
    for name, body, flags in files:
        entries.append((len(data), len(body), name, flags))
        data += body
    return data + directory(entries)


def compress(raw):
    filters = [{"id": lzma.FILTER_LZMA1, "lc": 0, "lp": 0, "pb": 2, "dict_size": 8 << 20}]
    stream = lzma.compress(raw, format=lzma.FORMAT_ALONE, filters=filters)
    # The header's size field as the builder writes it (the tool leaves it unknown).
    return stream[:5] + struct.pack("<q", len(raw)) + stream[13:]


def package(files, licence=b"", tail=6520, library=b"MZ fake resource library\0" * 4):
    stub = b"MZ" + b"\0" * 62
    unpacked = archive(files)
    payload = compress(unpacked)
    body = stub + payload + library
    lib_off = len(stub) + len(payload)
    text_off = len(body)
    body += licence
    return body + trailer(len(stub), len(payload), len(unpacked), text_off, len(licence), lib_off,
                          len(library)) + b"\0" * tail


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
        cmd = [tools[0], "build", "--stub", tools[1], "--files", os.path.join(tmp, "files.lst"),
               "--resource-library", tools[2], "--unsigned-tail", "--output", out]
        if subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
            return None
        with open(out, "rb") as f:
            pkg = f.read()
    # Keep the builder's payload block and trailer layout, but cut the stub to
    # a few bytes and the library to its first 512, so the seed stays small.
    at = len(pkg) - 6556
    if pkg[at + 28:at + 36] != SIGNATURE:
        return None
    p_off, p_size, unpacked, t_off, t_len, l_off, l_size = struct.unpack("<7i", pkg[at:at + 28])
    stub = b"MZ" + b"\0" * 62
    payload = pkg[p_off:p_off + p_size]
    library = pkg[l_off:l_off + max(l_size, 0)][:512]
    text = pkg[t_off:t_off + max(t_len, 0)]
    lib_at = len(stub) + len(payload)
    text_at = lib_at + len(library)
    return (stub + payload + library + text +
            trailer(len(stub), len(payload), unpacked, text_at if text else 0, len(text), lib_at, len(library)) +
            pkg[at + 36:])


def main():
    seeds = sys.argv[1]
    dist = sys.argv[2] if len(sys.argv) > 2 else ""

    pkg = package(SAMPLE_FILES, licence=b"Licence text.\r\n")
    packages = {
        "sample": pkg,
        "no-licence-last-position": package(SAMPLE_FILES, tail=6540),
        "one-file": package([(b"$setupdir\\a.txt", b"hello", 0)]),
        "sixty-four": package([(b"$setupdir\\f%02d" % i, b"x" * i, 0) for i in range(64)]),
    }
    real = real_package(dist) if dist else None
    if real:
        packages["built"] = real
    for name, data in packages.items():
        write(os.path.join(seeds, "fuzz_package"), name, data)

    write(os.path.join(seeds, "fuzz_trailer"), "sample", pkg[-6576 - 200:])
    write(os.path.join(seeds, "fuzz_trailer"), "bare", b"\0" * 64 + trailer(64, 13, 4608, 0, 0, 0, 0) + b"\0" * 6530)
    write(os.path.join(seeds, "fuzz_trailer"), "capitals", b"\0" * 64 + trailer(0, 0, 0, 0, 0, 0, 0, b"KAOSTRAS") +
          b"\0" * 6520)

    arch = archive(SAMPLE_FILES)
    write(os.path.join(seeds, "fuzz_directory"), "sample", arch[-SLOTS * SLOT_SIZE:] + struct.pack("<q", len(arch)))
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
