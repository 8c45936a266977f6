"""The resource library's pictures on the wizard: "setup1.bmp" (here, like
the shipped one, 164 x 314 at 4 bits per pixel) fills the welcome page's
165 x 300 picture from its top-left corner, unscaled at 96 dpi and cut at the
control's edge; "setup2.bmp" (64 x 64, 24 bits) becomes the header picture.
Read back from the pixels of a screenshot. At 192 and 144 dpi both are
scaled with the window, smoothly: each screen pixel the average of the
picture's pixels it covers (at 144 a pixel that straddles two of the
picture's holds their mix, not a copy of one)."""

import os
from fractions import Fraction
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
    def __init__(self, png, width=1024):
        out = subprocess.run(["convert", png, "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True,
                             timeout=60).stdout
        self.data, self.width = out, width

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.data[i:i + 3])


def scaled(v, dpi):
    """A 96-dpi figure at `dpi`, rounded to the nearest."""
    return (v * dpi + 48) // 96


def scaled_rect(left, top, width, height, dpi):
    """As the wizard scales a rectangle: each edge rounded once."""
    l, t = scaled(left, dpi), scaled(top, dpi)
    return "%d %d %d %d" % (l, t, scaled(left + width, dpi) - l, scaled(top + height, dpi) - t)


def area_average(colour, X, Y, dpi):
    """The screen pixel (X, Y) of a picture scaled by dpi / 96: the picture's
    pixels it covers, weighted by the area covered."""
    f = Fraction(dpi, 96)
    x0, x1, y0, y1 = X / f, (X + 1) / f, Y / f, (Y + 1) / f
    total, sums = Fraction(0), [Fraction(0)] * 3
    for y in range(int(y0), int(y1) + 1):
        cy = min(y1, y + 1) - max(y0, y)
        for x in range(int(x0), int(x1) + 1):
            cx = min(x1, x + 1) - max(x0, x)
            if cx <= 0 or cy <= 0:
                continue
            total += cx * cy
            sums = [s + v * cx * cy for s, v in zip(sums, colour(x, y))]
    return tuple(int(s / total + Fraction(1, 2)) for s in sums)


def origin(d, name):
    x, y = d("origin " + name).split()
    return int(x), int(y)


class LibraryPictures(unittest.TestCase):
    DPI = None  # the prefix's resolution: Wine's default, 96

    def test_pictures_drawn_from_the_top_left_at_the_window_scale_and_cut(self):
        images = {"setup1.bmp": bmp4(164, 314, welcome_index), "setup2.bmp": bmp24(64, 64, head_colour)}
        with tempfile.TemporaryDirectory() as tmp:
            with WizardRun(self, package(tmp, images=images), dpi=self.DPI) as w:
                d = w.d
                d("window 30000")
                d("sync")
                dpi = self.DPI or 96
                self.assertEqual(d("rect LeftImage"), scaled_rect(0, 0, 165, 300, dpi))
                screen = Screen(w.shot("0-welcome-library-picture"), scaled(1024, max(dpi, 96)))
                ox, oy = origin(d, "LeftImage")
                # Each picture pixel where it lands: at 96 dpi the corners
                # and band edges themselves; scaled, pixels inside the
                # picture's bands of one colour, whose whole block (first
                # and last screen pixel) keeps that colour.
                points = ((0, 0), (7, 9), (8, 10), (100, 150), (163, 0), (163, 299), (0, 299)) if dpi == 96 else \
                    ((0, 0), (3, 4), (12, 13), (100, 155), (161, 295), (4, 297))
                for x, y in points:
                    for sx, sy in {(scaled(x, dpi), scaled(y, dpi)), (scaled(x + 1, dpi) - 1, scaled(y + 1, dpi) - 1)}:
                        self.assertEqual(screen.pixel(ox + sx, oy + sy), PALETTE[welcome_index(x, y)], (x, y, sx, sy))
                # The 165th column lies beyond the 164-pixel picture.
                self.assertNotIn(screen.pixel(ox + scaled(164, dpi) + 1, oy + 10), PALETTE[1:15])

                d("click NextButton")
                d("waitpage 1")
                self.assertEqual(d("rect HeadImage"), scaled_rect(445, 1, 64, 64, dpi))
                screen = Screen(w.shot("1-licence-library-picture"), scaled(1024, max(dpi, 96)))
                hx, hy = origin(d, "HeadImage")
                for x, y in ((0, 0), (63, 0), (10, 40), (63, 63)):
                    self.assertEqual(screen.pixel(hx + scaled(x, dpi), hy + scaled(y, dpi)), head_colour(x, y), (x, y))
                # Every screen pixel of a stretch is the average of what it covers.
                for X, Y in ((1, 0), (2, 1), (16, 31), (scaled(64, dpi) - 1, scaled(64, dpi) - 1)):
                    self.assertEqual(screen.pixel(hx + X, hy + Y), area_average(head_colour, X, Y, dpi), (X, Y))
                if dpi == 144:
                    # Straddling the picture's first two columns: their mix.
                    self.assertEqual(screen.pixel(hx + 1, hy)[0], 2)


class LibraryPicturesAt144Dpi(LibraryPictures):
    DPI = 144


class LibraryPicturesAt192Dpi(LibraryPictures):
    DPI = 192


if __name__ == "__main__":
    unittest.main()
