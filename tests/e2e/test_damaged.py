"""A corpus of damaged installers, each run silently in 32-bit and 64-bit
prefixes: cut at several points, tails of the wrong size, trailer fields
that point past the end, a library that is no library, payloads that fail
to decode or decode to garbage, directory entries past the end. Each must
end with its defined exit code and leave its defined working files, write
nothing outside the working folder and never crash. A table of the runs is
printed."""

import os
import random
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from pkgformat import (SIGNATURE, TAIL_MAX, TRAILER_FROM_END, UNSIGNED_TAIL, Package, assemble,  # noqa: E402
                       directory, lzma_block, without_digest)

ENTRIES = [
    ("$setupdir\\readme.txt", b"damaged package corpus\r\n" * 40, ""),
    ("$setupdir\\bin\\tool.dat", bytes(range(256)) * 64, ""),
    ("$windows\\ZIZIV.exe", b"assistant", ""),
]
# The working-file states a case may leave: "dariza.tmp" not made at all,
# made and empty, or holding the decoded archive.
NONE, EMPTY, FULL = "none", "empty", "full"


def rebuild(pkg, payload=None, library=None, tail=UNSIGNED_TAIL, signature=SIGNATURE, unpacked=None):
    """The package put together again with one thing wrong; every trailer
    field follows the blocks."""
    return assemble(pkg.image, pkg.payload if payload is None else payload,
                    pkg.library if library is None else library, pkg.licence, tail=tail, signature=signature,
                    unpacked=pkg.trailer.unpacked_size if unpacked is None else unpacked)


def payload_block(archive, lc=0, lp=0, pb=2):
    return lzma_block(archive, dict_size=1 << 20, lc=lc, lp=lp, pb=pb)


def archive_of(items):
    """The archive layout: data back to back, then the directory.
    Items: (name, data, offset or None, size or None)."""
    data, slots = b"", []
    for name, content, offset, size in items:
        slots.append((len(data) if offset is None else offset, len(content) if size is None else size,
                      name.encode("cp1252"), 0))
        data += content
    return data + directory(slots)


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
    yield "cut inside the payload", d[:pkg.trailer.payload_offset + len(pkg.payload) // 2], 1, NONE
    yield "cut inside the library", d[:pkg.trailer.library_offset + len(pkg.library) // 2], 1, NONE
    yield "cut inside the trailer", d[:n - TRAILER_FROM_END + 20], 1, NONE
    yield "tail of 6519 bytes", d[:-1], 1, NONE
    yield "tail of 6541 bytes", d + b"\0" * 21, 1, NONE
    yield "no tail (trailer last)", d[:n - UNSIGNED_TAIL], 1, NONE
    yield "signature in capitals", rebuild(pkg, signature=b"KAOSTRAS"), 1, NONE
    yield "PayloadOffset past the end", pkg.with_field("payload_offset", n), 1, NONE
    yield "PayloadOffset negative", pkg.with_field("payload_offset", -1000), 1, NONE
    yield "PayloadSize past the end", pkg.with_field("payload_size", n), 1, NONE
    yield "PayloadSize below the header", pkg.with_field("payload_size", 12), 1, NONE
    yield "UnpackedSize below the directory", pkg.with_field("unpacked_size", 4607), 1, NONE
    yield "TextLength past the end", pkg.with_field("text_length", n), 1, NONE
    yield "TextOffset negative", pkg.with_field("text_offset", -1), 1, NONE
    yield "LibraryOffset past the end", pkg.with_field("library_offset", n), 1, NONE
    yield "LibrarySize past the end", pkg.with_field("library_size", n), 1, NONE
    yield "LibrarySize 0 (no library)", pkg.with_field("library_size", 0), 1, NONE
    yield "library is no DLL", rebuild(pkg, library=b"XX" + pkg.library[2:]), 1, NONE
    yield "UnpackedSize 2 GiB", pkg.with_field("unpacked_size", 0x7FFFFFFF), 1, EMPTY
    yield "UnpackedSize longer than the data", pkg.with_field("unpacked_size", pkg.trailer.unpacked_size + 4096), 1, EMPTY
    yield "payload cut short", pkg.with_field("payload_size", len(pkg.payload) // 2), 1, EMPTY
    yield "payload bits flipped", rebuild(pkg, payload=bytes(flipped)), 1, EMPTY
    yield "payload with lc 3", rebuild(pkg, payload=payload_block(archive_of(good_items), lc=3, pb=0)), 1, EMPTY
    yield "payload of noise", rebuild(pkg, payload=payload_block(noise), unpacked=len(noise)), 1, FULL
    yield "UnpackedSize shorter than the data", pkg.with_field("unpacked_size", pkg.trailer.unpacked_size - 4096), 1, FULL
    past = good_items[:1] + [(ENTRIES[1][0], ENTRIES[1][1], None, 1 << 20)] + good_items[2:]
    arc = archive_of(past)
    yield "entry past the end", rebuild(pkg, payload=payload_block(arc), unpacked=len(arc)), 1, FULL
    neg = good_items[:2] + [(ENTRIES[2][0], ENTRIES[2][1], None, -5)]
    arc = archive_of(neg)
    yield "entry of negative size", rebuild(pkg, payload=payload_block(arc), unpacked=len(arc)), 1, FULL
    arc = archive_of(good_items[:1] + [(ENTRIES[1][0], ENTRIES[1][1], -64, None)] + good_items[2:])
    yield "entry at a negative offset", rebuild(pkg, payload=payload_block(arc), unpacked=len(arc)), 1, FULL


def snapshot(root, skip):
    """Every file under root (host paths) with size and modification time,
    and every folder."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root).replace(os.sep, "/").lower()
        if any(rel_dir == s or rel_dir.startswith(s + "/") for s in skip):
            dirnames[:] = []
            continue
        out[dirpath + os.sep] = "folder"
        for name in filenames:
            path = os.path.join(dirpath, name)
            try:
                st = os.lstat(path)
            except FileNotFoundError:
                continue
            out[path] = (st.st_size, st.st_mtime_ns)
    return out


def changed(before, after):
    """The paths two snapshots differ in: made, changed or deleted."""
    return sorted(k for k in set(before) | set(after) if before.get(k) != after.get(k))


class DamagedCorpus:
    arch = 32

    def test_corpus(self):
        env = Env()
        env.require(env.setup_exe, env.pack)
        with tempfile.TemporaryDirectory() as tmp, Prefix(arch=self.arch) as p:
            with open(build_package(tmp, ENTRIES, resource_text(config=None), licence="Licence text\r\n"), "rb") as f:
                # Without the builder's digest, which would refuse every case
                # before its fault is met (test_integrity.py tests the digest).
                good = without_digest(Package.parse(f.read()), linked_stub(env))
            self.assertGreater(good.trailer.text_length, 0)
            drive = p.win_to_host("C:\\")
            work = p.win_to_host(TEMP_DIR)
            # The working folder and the harness's own folder are where
            # writing is allowed; nothing else under C: may change.
            skip = {"windows/temp/dariza", TEST_DIR[3:].lower()}
            # The control comes last, on a prefix the corpus left untouched:
            # the same package with the longest tail the reader accepts. It
            # installs, which shows that the snapshot sees what is written.
            corpus = list(cases(good)) + [("control: tail of %d bytes" % TAIL_MAX, rebuild(good, tail=TAIL_MAX), 0,
                                           FULL)]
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
                outside = changed(before, after)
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
