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


def der(tag, *parts):
    """One DER element around the concatenated parts."""
    body = b"".join(parts)
    n = len(body)
    if n < 0x80:
        return bytes([tag, n]) + body
    size = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([tag, 0x80 | len(size)]) + size + body


def oid(dotted):
    arcs = [int(a) for a in dotted.split(".")]
    out = bytearray([arcs[0] * 40 + arcs[1]])
    for a in arcs[2:]:
        groups = [a & 0x7F]
        while a > 0x7F:
            a >>= 7
            groups.insert(0, 0x80 | (a & 0x7F))
        out += bytes(groups)
    return der(0x06, bytes(out))


def certificate(subject, issuer, serial):
    """A certificate as far as chain building reads it (no real key)."""
    def name(cn):
        return der(0x30, der(0x31, der(0x30, oid("2.5.4.3"), der(0x0C, cn))))
    alg = der(0x30, oid("1.2.840.113549.1.1.11"), b"\x05\x00")
    tbs = der(0x30, der(0xA0, der(0x02, b"\x02")), der(0x02, serial), alg, name(issuer),
              der(0x30, der(0x17, b"260101000000Z"), der(0x17, b"270101000000Z")), name(subject),
              der(0x30, der(0x30, oid("1.2.840.113549.1.1.1"), b"\x05\x00"), der(0x03, b"\x00" + b"k" * 40)))
    return der(0x30, tbs, alg, der(0x03, b"\x00" + b"s" * 64)), name(issuer)


def signed_data(certs, signer_issuer, serial, unauth=b"", tst=False):
    sha256 = der(0x30, oid("2.16.840.1.101.3.4.2.1"), b"\x05\x00")
    if tst:
        tstinfo = der(0x30, der(0x02, b"\x01"), oid("1.2.3.4"), der(0x30, sha256, der(0x04, b"h" * 32)),
                      der(0x02, b"\x07"), der(0x18, b"20261221082744Z"))
        content = der(0x30, oid("1.2.840.113549.1.9.16.1.4"), der(0xA0, der(0x04, tstinfo)))
    else:
        content = der(0x30, oid("1.3.6.1.4.1.311.2.1.4"), der(0xA0, der(0x30, b"\x05\x00")))
    signer = der(0x30, der(0x02, b"\x01"), der(0x30, signer_issuer, der(0x02, serial)), sha256,
                 der(0xA0, der(0x30, oid("1.2.840.113549.1.9.4"), der(0x31, der(0x04, b"d" * 32)))),
                 der(0x30, oid("1.2.840.113549.1.1.1"), b"\x05\x00"), der(0x04, b"e" * 64),
                 der(0xA1, unauth) if unauth else b"")
    body = der(0x30, der(0x02, b"\x01"), der(0x31, sha256), content, der(0xA0, *certs), der(0x31, signer))
    return der(0x30, oid("1.2.840.113549.1.7.2"), der(0xA0, body))


def signatures():
    """Signature blobs shaped as signers write them: a chain with its root,
    an RFC 3161 timestamp, a nested signature, a filler of an earlier fit."""
    leaf, leaf_issuer = certificate(b"Seed Signer", b"Seed CA", b"\x03")
    ca, ca_issuer = certificate(b"Seed CA", b"Seed Root", b"\x02")
    root, _ = certificate(b"Seed Root", b"Seed Root", b"\x01")
    tsa, tsa_issuer = certificate(b"Seed TSA", b"Seed Root", b"\x04")
    token = signed_data([tsa, root], tsa_issuer, b"\x04", tst=True)
    stamp = der(0x30, oid("1.3.6.1.4.1.311.3.3.1"), der(0x31, token))
    nested = der(0x30, oid("1.3.6.1.4.1.311.2.4.1"), der(0x31, signed_data([leaf, leaf], leaf_issuer, b"\x03")))
    filler = der(0x30, oid("2.25.70110906221913483449388615079287815093"), der(0x31, der(0x04, b"\0" * 40)))
    return {
        "chain": signed_data([leaf, ca, root], leaf_issuer, b"\x03"),
        "timestamped": signed_data([leaf, ca, root], leaf_issuer, b"\x03", stamp),
        "nested": signed_data([leaf, ca, root, root], leaf_issuer, b"\x03", stamp + nested),
        "fitted": signed_data([leaf, ca], leaf_issuer, b"\x03", filler + stamp),
    }


def signed(pkg, blob, pad_to=8):
    """A package built without the tail, signed the way signing tools sign:
    padded to a multiple of 8, a WIN_CERTIFICATE with `blob`, the security
    directory of the (mini_pe) stub pointing at it."""
    f = bytearray(pkg)
    f += b"\0" * (-len(f) % pad_to)
    record = struct.pack("<IHH", 8 + len(blob), 0x0200, 2) + blob
    record += b"\0" * (-len(record) % 8)
    struct.pack_into("<II", f, 0x58 + 96 + 32, len(f), len(record))
    return bytes(f + record)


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
    bare = package(SAMPLE_FILES, tail=0, library=lib, stub=mini_pe(False, []))
    for name, blob in signatures().items():
        inspect["signed-" + name] = signed(bare, blob)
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

    for name, data in signatures().items():
        write(os.path.join(seeds, "fuzz_signature"), name, data)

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
