"""scripts/size_budget.py on small fixtures: an image within its line
passes, one byte past it fails and names the largest contributors from its
link map, and a missing image or a budget without the image's line is an
error of its own (not a pass)."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

SRC = os.environ.get("DARIZA_SRC", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
CHECK = os.path.join(SRC, "scripts", "size_budget.py")

# A link map in GNU ld's layout: our object, a runtime member, a resource.
MAP = """Archive member included to satisfy reference by file (symbol)

Linker script and memory map

.text           0x00401000     0x3000
 .text          0x00401000     0x2000 /tmp/ccAbCd.ltrans0.ltrans.o
 .text          0x00403000      0x800 /usr/lib/gcc/i686-w64-mingw32/12-win32/libgcc_eh.a(unwind-dw2.o)
.eh_frame       0x00404000      0x400
 .eh_frame      0x00404000      0x300 /tmp/ccAbCd.ltrans0.ltrans.o
.rsrc           0x00405000      0x200
 .rsrc          0x00405000      0x200 CMakeFiles/setup.dir/objects.a(setup.rc.res)
"""


def pe_image(size):
    """A minimal PE image of `size` bytes with a .text section."""
    header = bytearray(size)
    header[0:2] = b"MZ"
    struct.pack_into("<I", header, 0x3C, 0x40)
    header[0x40:0x44] = b"PE\0\0"
    struct.pack_into("<HH12xHH", header, 0x44, 0x14C, 1, 0xE0, 0x102)
    table = 0x40 + 24 + 0xE0
    header[table:table + 8] = b".text\0\0\0"
    struct.pack_into("<I", header, table + 16, size - 0x200)
    return bytes(header)


class SizeBudget(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        d = self.dir.name
        self.image = os.path.join(d, "setup.exe")
        with open(self.image, "wb") as f:
            f.write(pe_image(4096))
        self.map = os.path.join(d, "setup.map")
        with open(self.map, "w") as f:
            f.write(MAP)

    def tearDown(self):
        self.dir.cleanup()

    def run_check(self, budget_text, *images):
        budget = os.path.join(self.dir.name, "size-budget")
        with open(budget, "w") as f:
            f.write(budget_text)
        p = subprocess.run([sys.executable, CHECK, budget, *images], capture_output=True, text=True)
        return p.returncode, p.stdout + p.stderr

    def test_within_and_past_the_line(self):
        arg = "setup.exe=%s:%s" % (self.image, self.map)
        for limit, code, words in ((4096, 0, ["4,096 bytes, budget 4,096: 0 bytes left"]),
                                   (4095, 1, ["1 bytes over", "largest contributors", "8,960",
                                              "link-time optimised code", "libgcc_eh.a(unwind-dw2.o)",
                                              "resources (manifest, icon, version information)", ".text 3,584"])):
            rc, out = self.run_check("# comment\nsetup.exe %d\n" % limit, arg)
            self.assertEqual(rc, code, out)
            for w in words:
                self.assertIn(w, out, (limit, out))
            if code == 0:
                self.assertNotIn("largest contributors", out)

    def test_errors_are_not_passes(self):
        arg = "setup.exe=%s:%s" % (self.image, self.map)
        for budget, image, words in (("OstraRes.dll 100\n", arg, "no line for setup.exe"),
                                     ("setup.exe 100\n", "setup.exe=%s.gone" % self.image, "is missing"),
                                     ("setup.exe lots\n", arg, "expected 'NAME BYTES'")):
            rc, out = self.run_check(budget, image)
            self.assertEqual(rc, 2, out)
            self.assertIn(words, out)


if __name__ == "__main__":
    unittest.main()
