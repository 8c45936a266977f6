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

import lzma
import os
import random
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from test_damaged import Package, stub_image  # noqa: E402  (the byte-level assembler)

SETUPDIR_TAIL = "\\Lantern Window"
TRAILER_FROM_END = 6556  # the builder's unsigned tail is 6,520 bytes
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
    pos = len(pkg_bytes) - TRAILER_FROM_END
    p_off, p_size, unpacked, t_off, t_len, l_off, l_size = struct.unpack_from("<7i", pkg_bytes, pos)
    assert pkg_bytes[pos + 28:pos + 36] == b"kaostras" and t_len <= 0
    block = pkg_bytes[p_off:p_off + p_size]
    filters = [dict(id=lzma.FILTER_LZMA1, lc=0, lp=0, pb=2, dict_size=struct.unpack_from("<I", block, 1)[0])]
    archive = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=filters).decompress(block[13:],
                                                                                         max_length=unpacked)
    assert len(archive) == unpacked
    filters[0]["dict_size"] = encode_dict
    data = lzma.compress(archive, format=lzma.FORMAT_RAW, filters=filters)
    new_block = bytes([0x5A]) + struct.pack("<IQ", stated_window, unpacked) + data
    size = len(new_block) // 2 if cut else len(new_block)
    library = pkg_bytes[l_off:l_off + l_size]
    trailer = struct.pack("<7i", p_off, size, unpacked, 0, 0, p_off + len(new_block), l_size) + b"kaostras"
    return pkg_bytes[:p_off] + new_block + library + trailer + bytes(6520), archive


# (case, dictionary the stream is encoded with, window the header states, cut)
INSTALLS = [
    ("the header's window", 256 * KiB, 256 * KiB),
    ("a window larger than the stream needs", 256 * KiB, 1 * MiB),
    ("no window stated", 2 * MiB, 0),
    ("a window larger than the archive", 2 * MiB, 0xFFFFFFFF),
    ("a window too small for the stream", 2 * MiB, 256 * KiB),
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
        cls.env = Env()
        cls.env.require(cls.env.setup_exe, cls.env.pack)
        cls.tmp = tempfile.TemporaryDirectory()
        cls.entries = entries(cls.env)
        pkg = build_package(cls.tmp.name, cls.entries,
                            resource_text(setupdir="$pf" + SETUPDIR_TAIL, config=None))
        # Put back together without the builder's digest, which a payload
        # encoded anew would not match.
        with open(pkg, "rb") as f:
            cls.pkg_bytes = Package(f.read(), image=stub_image(cls.env)).data

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def package(self, name, encode_dict, window, cut=False):
        data, archive = rewrap(self.pkg_bytes, encode_dict, window, cut)
        path = os.path.join(self.tmp.name, name.replace(" ", "-") + ("-cut" if cut else "") + ".exe")
        with open(path, "wb") as f:
            f.write(data)
        return path, archive

    def test_every_window_installs_byte_for_byte(self):
        for name, encode_dict, window in INSTALLS:
            with self.subTest(case=name), Prefix(arch=self.arch) as p:
                pkg, archive = self.package(name, encode_dict, window)
                r = p.run(pkg, "-s", timeout=300)
                self.assertTrue(p.settle())
                self.assertFalse(r.crashed, r)
                self.assertEqual(r.rc, 0, r)
                # Exactly the archive: a window that failed half-way left
                # none of its output in front of the second decoding.
                self.assertEqual(p.read(TEMP_DIR + "\\dariza.tmp"), archive)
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
