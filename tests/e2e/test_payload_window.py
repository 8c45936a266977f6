"""The window the payload is decoded through, in 32-bit and 64-bit prefixes.
The installer streams the payload through a window of the dictionary size
its LZMA header states; a header that states no usable window (0, or more
than the unpacked archive) or a window the stream does not keep to is
decoded again in one buffer of the whole archive, so every such package
still installs, byte for byte, with "dariza.tmp" holding exactly the
archive. A stream that fails either way leaves "dariza.tmp" empty and
installs nothing.

The packages are built by the builder, then their payload block is encoded
again here with the dictionary each case needs and the header's window set
as the case says."""

import os
import random
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from pkgformat import Package, assemble, lzma_block, without_digest  # noqa: E402

SETUPDIR_TAIL = "\\Lantern Window"
KiB, MiB = 1024, 1024 * 1024
# A file whose second half repeats its first 600 KiB back: decoding it needs
# a window of more than 600 KiB.
REPEAT = random.Random("window").randbytes(600 * KiB)
REPEAT_FILE = "$setupdir\\repeat.dat"


def entries(env):
    return standard_entries(env, extras=False) + [(REPEAT_FILE, REPEAT + REPEAT, "")]


def rewrap(pkg_bytes, encode_dict, stated_window, cut=False):
    """The package with its payload block encoded anew with `encode_dict`,
    the header stating `stated_window`; with `cut`, the trailer's payload
    size is halved (the stream ends early). Returns (package, archive)."""
    built = Package.parse(pkg_bytes)
    assert not built.licence
    archive = built.archive()
    block = lzma_block(archive, dict_size=encode_dict, stated_window=stated_window)
    size = len(block) // 2 if cut else len(block)
    return assemble(built.image, block, built.library, payload_size=size), archive


# (case, dictionary the stream is encoded with, window the header states,
# the step log's line saying which way the payload was decoded)
INSTALLS = [
    ("the header's window", 256 * KiB, 256 * KiB, "through a window of 262144 bytes"),
    ("a window larger than the stream needs", 256 * KiB, 1 * MiB, "through a window of 1048576 bytes"),
    ("no window stated", 2 * MiB, 0, "payload: no window of 0 bytes to stream through; decoding in one buffer"),
    ("a window larger than the archive", 2 * MiB, 0xFFFFFFFF,
     "fit in the header's window of 4294967295 bytes, so it is decoded in one buffer"),
    ("a window too small for the stream", 2 * MiB, 256 * KiB,
     "payload: decoding through the header's window of 262144 bytes stopped part of the way; "
     "decoding again in one buffer"),
]
FAILS = [
    ("the header's window", 256 * KiB, 256 * KiB),
    ("a window too small for the stream", 2 * MiB, 256 * KiB),
    ("no window stated", 2 * MiB, 0),
]


class PayloadWindow:
    arch = 32

    @classmethod
    def setUpClass(cls):
        class_workspace(cls)
        cls.entries = entries(cls.env)
        pkg = build_package(cls.tmp.name, cls.entries,
                            resource_text(setupdir="$pf" + SETUPDIR_TAIL, config=None))
        # Put back together without the builder's digest, which a payload
        # encoded anew would not match.
        cls.pkg_bytes = without_digest(Package.read(pkg), linked_stub(cls.env)).data

    def package(self, name, encode_dict, window, cut=False):
        data, archive = rewrap(self.pkg_bytes, encode_dict, window, cut)
        path = os.path.join(self.tmp.name, name.replace(" ", "-") + ("-cut" if cut else "") + ".exe")
        with open(path, "wb") as f:
            f.write(data)
        return path, archive

    def test_every_window_installs_byte_for_byte(self):
        for name, encode_dict, window, path_line in INSTALLS:
            with self.subTest(case=name), Prefix(arch=self.arch) as p:
                pkg, archive = self.package(name, encode_dict, window)
                r = p.run(pkg, "-s", timeout=300)
                self.assertTrue(p.settle())
                self.assertFalse(r.crashed, r)
                self.assertEqual(r.rc, 0, r)
                # Exactly the archive: a window that failed half-way left
                # none of its output in front of the second decoding.
                self.assertEqual(p.read(TEMP_DIR + "\\dariza.tmp"), archive)
                # The way the case is about, as the step log tells it.
                log = p.read(TEMP_DIR + "\\setup.log").decode("latin-1")
                self.assertIn(path_line, log)
                self.assertEqual(("in one buffer" in log), ("one buffer" in path_line), log[-2000:])
                setup_dir = p.program_files + SETUPDIR_TAIL
                for entry in self.entries:
                    target = entry[0].replace("$setupdir", setup_dir).replace("$windows", p.windows_dir)
                    self.assertEqual(p.read(target), entry_bytes(entry), target)

    def test_a_stream_cut_short_fails_and_leaves_the_archive_empty(self):
        for name, encode_dict, window in FAILS:
            with self.subTest(case=name), Prefix(arch=self.arch) as p:
                pkg, _ = self.package(name, encode_dict, window, cut=True)
                r = p.run(pkg, "-s", timeout=300)
                p.settle()
                self.assertFalse(r.crashed, r)
                self.assertEqual(r.rc, 1, r)
                self.assertEqual(p.read(TEMP_DIR + "\\dariza.tmp"), b"")
                self.assertFalse(p.exists(p.program_files + SETUPDIR_TAIL))
                self.assertEqual(p.recorded(), [])


class PayloadWindow32(PayloadWindow, unittest.TestCase):
    arch = 32


class PayloadWindow64(PayloadWindow, unittest.TestCase):
    arch = 64


if __name__ == "__main__":
    unittest.main()
