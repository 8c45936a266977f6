"""The wizard at 96, 120, 144 and 192 dots per inch (the prefix's LogPixels):
every control where the 96-dpi layout puts it, scaled by dpi / 96 within a
pixel, the form's client area likewise, and every label's, button's and
field's text inside its control, measured with the control's own font, on
every page of a whole installation. Then a change of resolution while the
wizard is open (WM_DPICHANGED, as when the window is dragged to another
monitor): the window takes the suggested rectangle and lays itself out
again, the page, the texts, the focus and the selection kept. Screenshots
of every page under <build>/artefacts/wizard/dpi-*-<N>dpi.png."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from test_wizard_support import *  # noqa: E402,F403

# The layout at 96 dpi: left, top, width, height in the parent's client area.
DESIGN = {
    "NB": (0, 0, 520, 300), "HeadPanel": (0, 0, 520, 69), "HeadBevel": (0, 67, 520, 2),
    "HeadImage": (445, 1, 64, 64), "LeftImage": (0, 0, 165, 300), "WelcomeShape": (165, 0, 355, 300),
    "Welcome2": (176, 72, 332, 200), "License": (40, 87, 438, 192), "FolderIcon": (40, 88, 32, 32),
    "Folder2": (88, 105, 405, 41), "FolderEdit": (40, 152, 353, 21), "FolderButton": (400, 150, 81, 23),
    "FolderInstalled": (40, 232, 441, 57), "InstallPB": (40, 144, 438, 16), "PassLabel": (40, 88, 433, 65),
    "PassEdit": (216, 160, 121, 21), "PassAgainEdit": (216, 192, 121, 21), "Complete": (41, 87, 433, 81),
    "RebootCheck": (40, 257, 433, 17), "BottomBevel": (0, 300, 520, 2), "PrevButton": (248, 313, 81, 23),
    "NextButton": (336, 313, 81, 23), "CancelButton": (424, 313, 81, 23),
}
# Labels that size themselves to their text: their top-left corner is the
# design's; a right-aligned one keeps its right edge (208).
AUTO_LEFT = {"PageLabel": (32, 16), "Welcome1": (176, 32), "InstallLabel": (40, 112)}
AUTO_RIGHT = {"Password1": (208, 163), "Password2": (208, 195)}
CLIENT = (520, 345)

LABELS = ["Welcome1", "Welcome2", "Folder2", "FolderInstalled", "InstallLabel", "PassLabel", "Password1",
          "Password2", "Complete", "PageLabel"]
BUTTONS = ["PrevButton", "NextButton", "CancelButton", "FolderButton", "RebootCheck"]
EDITS = ["FolderEdit", "PassEdit", "PassAgainEdit"]


def ints(text):
    return [int(v) for v in text.split()]


class Checks:
    """What one resolution must show, asked of the driver."""

    def __init__(self, test, d, dpi):
        self.test, self.d, self.dpi, self.f = test, d, dpi, dpi / 96.0

    def near(self, got, want, what):
        self.test.assertLessEqual(abs(got - want), 1, "%s at %d dpi: %s, scaled design %.2f" % (
            what, self.dpi, got, want))

    def layout(self):
        f = self.f
        cw, ch = ints(self.d("client @form"))
        self.near(cw, CLIENT[0] * f, "client width")
        self.near(ch, CLIENT[1] * f, "client height")
        for name, design in DESIGN.items():
            for got, want, part in zip(ints(self.d("rect " + name)), design, ("left", "top", "width", "height")):
                self.near(got, want * f, "%s %s" % (name, part))
        for name, (left, top) in AUTO_LEFT.items():
            x, y, _, _ = ints(self.d("rect " + name))
            self.near(x, left * f, name + " left")
            self.near(y, top * f, name + " top")
        for name, (right, top) in AUTO_RIGHT.items():
            x, y, w, _ = ints(self.d("rect " + name))
            self.near(x + w, right * f, name + " right edge")
            self.near(y, top * f, name + " top")

    def texts_fit(self, names):
        """Each text within its control: labels broken at blanks within their
        width as they are drawn; buttons and the check box on one line with
        room for their frame, box and focus mark; edits a line's height."""
        for name in names:
            cw, ch = ints(self.d("client " + name))
            text = self.d("caption " + name)
            if name in LABELS:
                tw, th = ints(self.d("textsize %s wrap" % name))
                self.test.assertLessEqual(tw, cw, "%s %r at %d dpi" % (name, text, self.dpi))
                self.test.assertLessEqual(th, ch, "%s %r at %d dpi: its last line cut" % (name, text, self.dpi))
                if name == "PageLabel":  # the title ends left of the header picture
                    x, _, w, _ = ints(self.d("rect PageLabel"))
                    self.test.assertLessEqual(x + w, ints(self.d("rect HeadImage"))[0], "%r at %d dpi" % (text, self.dpi))
            elif name in EDITS:
                _, th = ints(self.d("textsize " + name))
                self.test.assertLessEqual(th, ch, "%s at %d dpi: the text's bottom cut" % (name, self.dpi))
            else:
                tw, th = ints(self.d("textsize " + name))
                frame = round(4 * self.f) * 2 if name != "RebootCheck" else round(17 * self.f)
                self.test.assertLessEqual(tw + frame, cw, "%s %r at %d dpi fills its control" % (name, text, self.dpi))
                self.test.assertLessEqual(th + round(2 * self.f) * 2, ch, "%s %r at %d dpi" % (name, text, self.dpi))


class AtEachResolution(unittest.TestCase):

    def walk(self, dpi):
        with tempfile.TemporaryDirectory() as tmp:
            with WizardRun(self, package(tmp, initpwd="1"), dpi=dpi) as w:
                w.d("window 30000")
                self.assertEqual(w.d("dpi"), str(dpi))  # the prefix runs at that resolution
                c = Checks(self, w.d, dpi)
                c.layout()
                c.texts_fit(LABELS + BUTTONS + EDITS)
                w.shot("dpi-page0-welcome")
                for page, what in ((1, "licence"), (2, "destination")):
                    w.d("click NextButton")
                    w.d("waitpage %d" % page)
                    c.texts_fit(["PageLabel", "NextButton", "PrevButton", "FolderEdit"])
                    w.shot("dpi-page%d-%s" % (page, what))
                w.d("click NextButton")
                w.d("waitpage 4 120000")
                c.texts_fit(["PageLabel", "NextButton", "PassLabel", "Password1", "Password2"])
                w.shot("dpi-page4-password")
                set_password(w, "dpi-secret")
                w.d("waitpage 5")
                c.texts_fit(["Complete", "CancelButton", "RebootCheck"])
                c.layout()  # nothing moved on the way
                w.shot("dpi-page5-complete")
                w.d("click CancelButton")
                w.exits_cleanly()

    def test_96(self):
        self.walk(96)

    def test_120(self):
        self.walk(120)

    def test_144(self):
        self.walk(144)

    def test_192(self):
        self.walk(192)


class ChangeOfResolution(unittest.TestCase):

    def test_the_window_lays_itself_out_again_keeping_page_texts_focus_and_selection(self):
        with tempfile.TemporaryDirectory() as tmp:
            with WizardRun(self, package(tmp), dpi=96) as w:
                walk_to_destination(w)
                w.d("clear FolderEdit")
                w.d("type FolderEdit C:\\Tools\\Filter")
                w.d("click PrevButton")  # and back: the folder edit takes the focus, its text selected
                w.d("waitpage 1")
                w.d("click NextButton")
                w.d("waitpage 2")
                before = {"focus": w.d("focus"), "selection": w.d("selection FolderEdit"),
                          "text": w.d("caption FolderEdit"), "next": w.d("caption NextButton")}
                self.assertEqual(before["focus"], "FolderEdit")
                self.assertEqual(before["selection"], "0 15")
                _, line96 = ints(w.d("textsize FolderEdit"))
                x, y, _, _ = ints(w.d("rect @form"))
                for dpi in (144, 120, 96):
                    w.d("dpichange %d" % dpi)
                    c = Checks(self, w.d, dpi)
                    c.layout()
                    c.texts_fit(LABELS + BUTTONS + EDITS)
                    self.assertEqual(w.d("page"), "2")
                    self.assertEqual(w.d("focus"), before["focus"])
                    self.assertEqual(w.d("selection FolderEdit"), before["selection"])
                    self.assertEqual(w.d("caption FolderEdit"), before["text"])
                    self.assertEqual(w.d("caption NextButton"), before["next"])
                    # The suggested rectangle, whose top-left corner stays.
                    self.assertEqual(ints(w.d("rect @form"))[:2], [x, y])
                    # The fonts are made anew at the resolution.
                    _, line = ints(w.d("textsize FolderEdit"))
                    self.assertGreaterEqual(line, line96 * dpi / 96.0 - 2, dpi)
                    self.assertLessEqual(line, line96 * dpi / 96.0 + 2, dpi)
                    if dpi == 144:
                        w.shot("dpi-change-to-144")
                w.d("close")
                w.d("box")
                w.d("press yes")
                w.exits_cleanly()


if __name__ == "__main__":
    unittest.main()
