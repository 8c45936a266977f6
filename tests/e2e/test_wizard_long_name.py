"""Long product names on the wizard, read back from screenshot pixels. The
welcome title and the installing label name the product; when one does not
fit its room (the white area up to the page's edge, the progress bar's
width) it wraps onto a second line within it instead of running past the
window's edge, and what lies below it moves down by one line. A name that
fits keeps the designed layout. The page titles stay in the header band,
left of its picture.

The package's payload is damaged so that the wizard stops on the installing
page with its label in view."""

import collections
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from test_wizard_support import NAME, WizardRun, damage_payload, package  # noqa: E402
import test_wizard_pictures as pictures  # noqa: E402

LONG_NAME = "Lantern Guard Family Protection Suite XL"
CLIENT_WIDTH = 520


def rect(d, name):
    return tuple(int(v) for v in d("rect " + name).split())


def origin(d, name):
    return tuple(int(v) for v in d("origin " + name).split())


class Ink:
    """What is drawn in one area of a screenshot: every pixel that differs
    from the area's background (its most common colour), in coordinates of
    the area's window."""

    def __init__(self, screen, window_origin, left, top, right, bottom):
        ox, oy = window_origin
        pixels = {(x, y): screen.pixel(ox + x, oy + y) for y in range(top, bottom) for x in range(left, right)}
        background = collections.Counter(pixels.values()).most_common(1)[0][0]
        self.points = [p for p, colour in pixels.items() if colour != background]

    def outside(self, *rects):
        return [(x, y) for x, y in self.points
                if not any(l <= x < l + w and t <= y < t + h for l, t, w, h in rects)]

    def box(self):
        xs, ys = [x for x, _ in self.points], [y for _, y in self.points]
        return min(xs), min(ys), max(xs), max(ys)

    def lines(self):
        """The runs of rows with ink in them, blank rows between: the text's lines."""
        rows = sorted({y for _, y in self.points})
        runs = 1 if rows else 0
        for a, b in zip(rows, rows[1:]):
            runs += b - a > 1
        return runs


class LongProductName(unittest.TestCase):

    def check_caption(self, ink, caption, lines, room_right, what):
        """All ink of the area is the caption's, inside its control, on
        `lines` lines, and short of `room_right` (exclusive) and of the
        window's right edge."""
        self.assertEqual(ink.outside(caption), [], what + ": drawn outside its control")
        self.assertTrue(ink.points, what + ": nothing drawn")
        right = ink.box()[2]
        self.assertLess(right, min(room_right, CLIENT_WIDTH) - 1, what + ": runs to the edge of its room")
        self.assertEqual(ink.lines(), lines, what)
        self.assertLessEqual(caption[0] + caption[2], room_right, what)

    def test_long_names_wrap_within_their_room_and_names_that_fit_keep_the_layout(self):
        cases = (("fits", NAME, 1), ("40 characters", LONG_NAME, 2))
        self.assertEqual(len(LONG_NAME), 40)
        for label, name, lines in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as tmp:
                with WizardRun(self, damage_payload(package(tmp, name=name))) as w:
                    self.walk(w, name, label.replace(" ", "-"), lines)

    def walk(self, w, name, tag, lines):
        d = w.d
        d("window 30000")
        d("sync")
        self.assertEqual(d("caption Welcome1"), "Welcome to %s Setup Wizard" % name)
        title, text, shape = rect(d, "Welcome1"), rect(d, "Welcome2"), rect(d, "WelcomeShape")
        screen = pictures.Screen(w.shot("0-welcome-name-" + tag))
        page = origin(d, "NB")
        self.assertEqual(title[:2], (176, 32))
        above = Ink(screen, page, shape[0], shape[1], shape[0] + shape[2], text[1])
        self.check_caption(above, title, lines, shape[0] + shape[2], "welcome title")
        white = Ink(screen, page, shape[0], shape[1], shape[0] + shape[2], shape[1] + shape[3])
        self.assertEqual(white.outside(title, text), [], "drawn outside the welcome texts")
        below = Ink(screen, page, shape[0], text[1], shape[0] + shape[2], shape[1] + shape[3])
        self.assertGreater(below.box()[1], above.box()[3], "welcome text overlaps the title")
        # One line more pushes the welcome text down by one line's height.
        self.assertEqual(text, (176, 72 + title[3] - title[3] // lines, 332, 200))

        for page_index, header in (("1", "License Agreement"), ("2", "Select Destination Directory")):
            d("click NextButton")
            d("waitpage " + page_index)
            self.assertEqual(d("caption PageLabel"), header)
            self.check_page_title(w, "%s-page-title-name-%s" % (page_index, tag))

        d("click NextButton")
        d("box 120000")  # the damaged payload's error
        d("press ok")
        d("sync")
        self.assertEqual(d("page"), "3")
        self.assertEqual(d("caption InstallLabel"), "Please wait while Setup installs %s on your computer." % name)
        label, bar = rect(d, "InstallLabel"), rect(d, "InstallPB")
        screen = self.check_page_title(w, "3-installing-name-" + tag)
        self.assertEqual(label[:2], (40, 112))
        band = rect(d, "HeadPanel")
        above_bar = Ink(screen, origin(d, "NB"), 0, band[3], CLIENT_WIDTH, bar[1])
        self.check_caption(above_bar, label, lines, bar[0] + bar[2], "installing label")
        self.assertEqual(bar, (40, 144 + label[3] - label[3] // lines, 438, 16))

    def check_page_title(self, w, shot):
        d = w.d
        screen = pictures.Screen(w.shot(shot))
        title, picture, bevel = rect(d, "PageLabel"), rect(d, "HeadImage"), rect(d, "HeadBevel")
        ink = Ink(screen, origin(d, "HeadPanel"), 0, 0, picture[0], bevel[1])
        self.check_caption(ink, title, 1, picture[0], "page title")
        return screen


if __name__ == "__main__":
    unittest.main()
