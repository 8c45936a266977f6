"""The resource library's pictures on the wizard: "setup1.bmp" (here, like
the shipped one, 164 x 314 at 4 bits per pixel) fills the welcome page's
165 x 300 picture from its top-left corner, unscaled and cut at the
control's edge; "setup2.bmp" (64 x 64, 24 bits) becomes the header picture.
Read back from the pixels of a screenshot."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from test_wizard_support import WizardRun, package  # noqa: E402

PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
           (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
           (0, 255, 255), (255, 255, 255)]


def welcome_index(x, y):
    return (x // 8 + y // 10) % 16


def head_colour(x, y):
    return (x * 4 % 256, y * 4 % 256, 200)


def bmp4(width, height, index):
    stride = ((width + 7) // 8) * 4
    rows = []
    for y in range(height - 1, -1, -1):  # bottom-up
        row = bytearray(stride)
        for x in range(width):
            v = index(x, y)
            row[x // 2] |= v << 4 if x % 2 == 0 else v
        rows.append(bytes(row))
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    return bmp_file(width, height, 4, palette, b"".join(rows))


def bmp24(width, height, colour):
    stride = (width * 3 + 3) // 4 * 4
    rows = []
    for y in range(height - 1, -1, -1):
        row = bytearray(stride)
        for x in range(width):
            r, g, b = colour(x, y)
            row[x * 3:x * 3 + 3] = bytes((b, g, r))
        rows.append(bytes(row))
    return bmp_file(width, height, 24, b"", b"".join(rows))


def bmp_file(width, height, bits, palette, pixels):
    offset = 14 + 40 + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(pixels), 2835, 2835,
                       len(palette) // 4, 0)
    return header + info + palette + pixels


class Screen:
    def __init__(self, png):
        out = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True,
                             timeout=60).stdout
        self.data, self.width = out, 1024

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])


def origin(d, name):
    x, y = d("origin " + name).split()
    return int(x), int(y)


class LibraryPictures(unittest.TestCase):

    def test_pictures_drawn_unscaled_from_the_top_left_and_cut(self):
        images = {"setup1.bmp": bmp4(164, 314, welcome_index), "setup2.bmp": bmp24(64, 64, head_colour)}
        with tempfile.TemporaryDirectory() as tmp:
            with WizardRun(self, package(tmp, images=images)) as w:
                d = w.d
                d("window 30000")
                d("sync")
                self.assertEqual(d("rect LeftImage"), "0 0 165 300")
                screen = Screen(w.shot("0-welcome-library-picture"))
                ox, oy = origin(d, "LeftImage")
                for x, y in ((0, 0), (7, 9), (8, 10), (100, 150), (163, 0), (163, 299), (0, 299)):
                    self.assertEqual(screen.pixel(ox + x, oy + y), PALETTE[welcome_index(x, y)], (x, y))
                # The 165th column lies beyond the 164-pixel picture.
                self.assertNotIn(screen.pixel(ox + 164, oy + 10), PALETTE[1:15])

                d("click NextButton")
                d("waitpage 1")
                self.assertEqual(d("rect HeadImage"), "445 1 64 64")
                screen = Screen(w.shot("1-licence-library-picture"))
                hx, hy = origin(d, "HeadImage")
                for x, y in ((0, 0), (63, 0), (10, 40), (63, 63)):
                    self.assertEqual(screen.pixel(hx + x, hy + y), head_colour(x, y), (x, y))


if __name__ == "__main__":
    unittest.main()
