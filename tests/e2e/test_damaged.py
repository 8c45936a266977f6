"""A corpus of damaged installers, each run silently in 32-bit and 64-bit
prefixes: cut at several points, tails of the wrong size, trailer fields
that point past the end, a library that is no library, payloads that fail
to decode or decode to garbage, directory entries past the end. Each must
end with its defined exit code and leave its defined working files, write
nothing outside the working folder and never crash. A table of the runs is
printed."""

import lzma
import os
import random
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

TAIL = 6520                   # the builder's unsigned tail
TRAILER_FROM_END = TAIL + 36
F_POFF, F_PSIZE, F_UNPACKED, F_TOFF, F_TLEN, F_LOFF, F_LSIZE = range(7)
ENTRIES = [
    ("$setupdir\\readme.txt", b"damaged package corpus\r\n" * 40, ""),
    ("$setupdir\\bin\\tool.dat", bytes(range(256)) * 64, ""),
    ("$windows\\ZIZIV.exe", b"assistant", ""),
]
# The working-file states a case may leave: "dariza.tmp" not made at all,
# made and empty, or holding the decoded archive.
NONE, EMPTY, FULL = "none", "empty", "full"


class Package:
    """A built package taken apart into its blocks, so cases can be put
    back together with one thing wrong.

    With `image` (the stub as linked, `setup.exe`), the blocks are put
    behind that image instead of the built one, which carries the builder's
    digest of the blocks: a package as this assembler writes it has no
    digest, so the installer does not check its blocks against one and
    meets each fault where it would meet it without one."""

    def __init__(self, data, image=None):
        pos = len(data) - TRAILER_FROM_END
        assert data[pos + 28:pos + 36] == b"kaostras"
        self.fields = list(struct.unpack_from("<7i", data, pos))
        f = self.fields
        self.image = data[:f[F_POFF]]
        self.payload = data[f[F_POFF]:f[F_POFF] + f[F_PSIZE]]
        self.library = data[f[F_LOFF]:f[F_LOFF] + f[F_LSIZE]]
        self.licence = data[f[F_TOFF]:f[F_TOFF] + f[F_TLEN]]
        self.data = data
        if image is not None:
            self.image = image
            self.data = self.assemble()
            self.fields = list(struct.unpack_from("<7i", self.data, len(self.data) - TRAILER_FROM_END))

    def assemble(self, payload=None, unpacked=None, library=None, tail=TAIL, signature=b"kaostras", **fields):
        """Image, payload, library, licence, trailer and a zero tail; every
        trailer field follows the blocks unless given by name."""
        payload = self.payload if payload is None else payload
        library = self.library if library is None else library
        out = bytearray(self.image)
        f = dict(poff=len(out), psize=len(payload), unpacked=self.fields[F_UNPACKED] if unpacked is None else unpacked)
        out += payload
        f.update(loff=len(out), lsize=len(library))
        out += library
        f.update(toff=len(out), tlen=len(self.licence))
        out += self.licence
        f.update(fields)
        out += struct.pack("<7i", f["poff"], f["psize"], f["unpacked"], f["toff"], f["tlen"], f["loff"], f["lsize"])
        out += signature + b"\0" * tail
        return bytes(out)

    def with_field(self, index, value):
        data = bytearray(self.data)
        struct.pack_into("<i", data, len(data) - TRAILER_FROM_END + 4 * index, value)
        return bytes(data)


def lzma_block(archive, lc=0, lp=0, pb=2):
    return lzma.compress(archive, format=lzma.FORMAT_ALONE,
                         filters=[dict(id=lzma.FILTER_LZMA1, lc=lc, lp=lp, pb=pb, dict_size=1 << 20)])


def archive_of(items):
    """The archive layout: data back to back, then 64 slots of 72 bytes.
    Items: (name, data, offset or None, size or None)."""
    data, slots, pos = b"", b"", 0
    for name, content, offset, size in items:
        data += content
        slot = struct.pack("<ii", pos if offset is None else offset, len(content) if size is None else size)
        slots += slot + name.encode("cp1252").ljust(64, b"\0")
        pos += len(content)
    return data + slots.ljust(4608, b"\0")


def cases(pkg):
    """(name, installer bytes, expected exit code or "not started", expected dariza.tmp)."""
    d = pkg.data
    n = len(d)
    flipped = bytearray(pkg.payload)
    for i in range(13, len(flipped)):
        flipped[i] ^= 0xA5
    good_items = [(e[0], e[1], None, None) for e in ENTRIES]
    noise = random.Random(7).randbytes(20000)
    yield "cut inside the program image", d[:len(pkg.image) // 2], "not started", NONE
    yield "cut inside the payload", d[:pkg.fields[F_POFF] + len(pkg.payload) // 2], 1, NONE
    yield "cut inside the library", d[:pkg.fields[F_LOFF] + len(pkg.library) // 2], 1, NONE
    yield "cut inside the trailer", d[:n - TRAILER_FROM_END + 20], 1, NONE
    yield "tail of 6519 bytes", d[:-1], 1, NONE
    yield "tail of 6541 bytes", d + b"\0" * 21, 1, NONE
    yield "no tail (trailer last)", d[:n - TAIL], 1, NONE
    yield "signature in capitals", pkg.assemble(signature=b"KAOSTRAS"), 1, NONE
    yield "PayloadOffset past the end", pkg.with_field(F_POFF, n), 1, NONE
    yield "PayloadOffset negative", pkg.with_field(F_POFF, -1000), 1, NONE
    yield "PayloadSize past the end", pkg.with_field(F_PSIZE, n), 1, NONE
    yield "PayloadSize below the header", pkg.with_field(F_PSIZE, 12), 1, NONE
    yield "UnpackedSize below the directory", pkg.with_field(F_UNPACKED, 4607), 1, NONE
    yield "TextLength past the end", pkg.with_field(F_TLEN, n), 1, NONE
    yield "TextOffset negative", pkg.with_field(F_TOFF, -1), 1, NONE
    yield "LibraryOffset past the end", pkg.with_field(F_LOFF, n), 1, NONE
    yield "LibrarySize past the end", pkg.with_field(F_LSIZE, n), 1, NONE
    yield "LibrarySize 0 (no library)", pkg.with_field(F_LSIZE, 0), 1, NONE
    yield "library is no DLL", pkg.assemble(library=b"XX" + pkg.library[2:]), 1, NONE
    yield "UnpackedSize 2 GiB", pkg.with_field(F_UNPACKED, 0x7FFFFFFF), 1, EMPTY
    yield "UnpackedSize longer than the data", pkg.with_field(F_UNPACKED, pkg.fields[F_UNPACKED] + 4096), 1, EMPTY
    yield "payload cut short", pkg.with_field(F_PSIZE, len(pkg.payload) // 2), 1, EMPTY
    yield "payload bits flipped", pkg.assemble(payload=bytes(flipped)), 1, EMPTY
    yield "payload with lc 3", pkg.assemble(payload=lzma_block(archive_of(good_items), lc=3, pb=0)), 1, EMPTY
    yield "payload of noise", pkg.assemble(payload=lzma_block(noise), unpacked=len(noise)), 1, FULL
    yield "UnpackedSize shorter than the data", pkg.with_field(F_UNPACKED, pkg.fields[F_UNPACKED] - 4096), 1, FULL
    past = good_items[:1] + [(ENTRIES[1][0], ENTRIES[1][1], None, 1 << 20)] + good_items[2:]
    arc = archive_of(past)
    yield "entry past the end", pkg.assemble(payload=lzma_block(arc), unpacked=len(arc)), 1, FULL
    neg = good_items[:2] + [(ENTRIES[2][0], ENTRIES[2][1], None, -5)]
    arc = archive_of(neg)
    yield "entry of negative size", pkg.assemble(payload=lzma_block(arc), unpacked=len(arc)), 1, FULL
    arc = archive_of(good_items[:1] + [(ENTRIES[1][0], ENTRIES[1][1], -64, None)] + good_items[2:])
    yield "entry at a negative offset", pkg.assemble(payload=lzma_block(arc), unpacked=len(arc)), 1, FULL


def stub_image(env):
    """The stub as linked: a program image without the builder's digest."""
    with open(env.setup_exe, "rb") as f:
        return f.read()


def snapshot(root, skip):
    """Every file under root (host paths) with size and modification time."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/").lower()
        if any(rel_dir == s or rel_dir.startswith(s + "/") for s in skip):
            dirnames[:] = []
            continue
        for name in filenames:
            path = os.path.join(dirpath, name)
            try:
                st = os.lstat(path)
            except FileNotFoundError:
                continue
            out[path] = (st.st_size, st.st_mtime_ns)
    return out


class DamagedCorpus:
    arch = 32

    def test_corpus(self):
        env = Env()
        env.require(env.setup_exe, env.pack)
        with tempfile.TemporaryDirectory() as tmp, Prefix(arch=self.arch) as p:
            with open(build_package(tmp, ENTRIES, resource_text(config=None), licence="Licence text\r\n"), "rb") as f:
                good = Package(f.read(), image=stub_image(env))
            self.assertGreater(good.fields[F_TLEN], 0)
            drive = p.win_to_host("C:\\")
            work = p.win_to_host(TEMP_DIR)
            # The working folder and the harness's own folder are where
            # writing is allowed; nothing else under C: may change.
            skip = {"windows/temp/dariza", TEST_DIR[3:].lower()}
            # The control comes last, on a prefix the corpus left untouched:
            # the same package with the longest tail the reader accepts. It
            # installs, which shows that the snapshot sees what is written.
            corpus = list(cases(good)) + [("control: tail of 6540 bytes", good.assemble(tail=6540), 0, FULL)]
            rows, faults = [], []
            for name, data, want_rc, want_tmp in corpus:
                control = want_rc == 0
                for f in os.listdir(work) if os.path.isdir(work) else []:
                    os.remove(os.path.join(work, f))
                exe = os.path.join(tmp, "case.exe")
                with open(exe, "wb") as f:
                    f.write(data)
                before = snapshot(drive, skip)
                try:
                    r = p.run(exe, "-s", timeout=300)
                    rc, crashed = (r.rc_signed if r.rc is not None else "timeout"), r.crashed
                except HarnessError as e:
                    if "cannot start" not in str(e):
                        raise
                    rc, crashed = "not started", False
                p.settle()
                after = snapshot(drive, skip)
                outside = sorted(k for k in after if before.get(k) != after[k])
                tmp_path = os.path.join(work, "dariza.tmp")
                tmp_state = NONE if not os.path.exists(tmp_path) else EMPTY if os.path.getsize(tmp_path) == 0 else FULL
                rows.append((name, rc, len(outside), "yes" if crashed else "no", tmp_state))
                if rc != want_rc or bool(outside) != control or crashed or tmp_state != want_tmp:
                    faults.append("%s: exit %r (want %r), dariza.tmp %s (want %s), crashed %s, written outside: %r"
                                  % (name, rc, want_rc, tmp_state, want_tmp, crashed, outside[:5]))

            print("\n%d-bit prefix" % self.arch)
            print("%-38s %-12s %-16s %-6s %s" % ("case", "exit code", "written outside", "crash", "dariza.tmp"))
            for row in rows:
                print("%-38s %-12s %-16s %-6s %s" % row)
            self.assertEqual(faults, [])
            self.assertEqual(p.read(p.program_files + "\\Filter\\readme.txt"), ENTRIES[0][1])

class DamagedCorpus32(DamagedCorpus, unittest.TestCase):
    arch = 32


class DamagedCorpus64(DamagedCorpus, unittest.TestCase):
    arch = 64


if __name__ == "__main__":
    unittest.main()
