"""What assistive technology reads of the wizard, under Wine and Xvfb: every
window under the form as oleacc's accessible object of its client area gives
it (AccessibleObjectFromWindow with OBJID_CLIENT, get_accRole, get_accName),
the window order, and where the keyboard focus is after each page change and
each refusal.

A field is named by the static text that stands directly before it in the
window order (GetWindow with GW_HWNDPREV is how the system looks for it).
Wine's oleacc does that for edits; for the progress bar it reads the bar's
window text, which carries its label's text. Labels are static text; the
containers, pictures, bevels and shapes carry no text at all, so no
component's internal name is ever read out."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from test_wizard_support import (KAOSTRAS, NAME, WizardRun, damage_payload, package, walk_to_destination,  # noqa: E402
                                 windows)

COMPONENTS = ("NB", "HeadPanel", "LeftImage", "HeadImage", "PageLabel", "DescLabel", "HeadBevel", "License",
              "Welcome1", "Welcome2", "WelcomeShape", "FolderIcon", "Folder2", "FolderEdit", "FolderInstalled",
              "FolderButton", "InstallLabel", "InstallPB", "PassLabel", "Password1", "Password2", "PassEdit",
              "PassAgainEdit", "RebootCheck", "BottomBevel", "PrevButton", "NextButton", "CancelButton", "Complete")
LABELS = ("PageLabel", "DescLabel", "Welcome1", "Welcome2", "Folder2", "FolderInstalled", "InstallLabel",
          "PassLabel", "Password1", "Password2", "Complete")
# Nothing to read: containers and decorations.
QUIET = ("NB", "HeadPanel", "LeftImage", "HeadImage", "HeadBevel", "WelcomeShape", "FolderIcon", "BottomBevel")
ROLE_SYSTEM_TEXT = 42  # what oleacc reports for an edit

# The window order under each parent: the order they are read in, each
# label directly before its field. "" is a window of no component: a page,
# or the invisible copy of the header's title before the licence box.
ORDER = {
    "@form": ["HeadPanel", "NB", "BottomBevel", "PrevButton", "NextButton", "CancelButton"],
    "HeadPanel": ["PageLabel", "DescLabel", "HeadImage", "HeadBevel"],
    "NB": [""] * 6,
    0: ["LeftImage", "Welcome1", "Welcome2", "WelcomeShape"],
    1: ["", "License"],
    2: ["FolderIcon", "Folder2", "FolderEdit", "FolderButton", "FolderInstalled"],
    3: ["InstallLabel", "InstallPB"],
    4: ["PassLabel", "Password1", "PassEdit", "Password2", "PassAgainEdit"],
    5: ["Complete", "RebootCheck"],
}

FOLDER_HINT = "To install %s to a different folder, click the Browse button. " % NAME
INSTALLING = "Please wait while Setup installs %s on your computer." % NAME


class Reading:
    """Checks on one reading of every window under the form."""

    def __init__(self, test, d):
        self.test, self.d = test, d
        self.wins = windows(d)
        self.by_comp = {w.comp: w for w in self.wins if w.comp}

    def check_quiet_and_no_internal_names(self, page):
        t = self.test
        pages = [w for w in self.wins if w.parent is self.by_comp["NB"]]
        t.assertEqual(len(pages), 6)
        for w in [self.by_comp[c] for c in QUIET] + pages:
            t.assertEqual((w.text, w.name), ("", ""), "page %d: %r carries a text" % (page, w))
        for c in LABELS:
            t.assertEqual(self.by_comp[c].cls.lower(), "static", c)
            t.assertEqual(self.by_comp[c].name, self.by_comp[c].text.replace("&", "", 1), c)
        internal = {c.lower() for c in COMPONENTS}
        for w in self.wins:
            if w.shown:
                t.assertNotIn(w.name.lower(), internal, "page %d: %r is named by a component name" % (page, w))
                t.assertNotIn(w.text.lower(), internal, "page %d: %r" % (page, w))

    def check_named(self, field, label_text, label=None):
        """The field is named by the label's text, which stands directly
        before it in the window order as static text."""
        t = self.test
        w = self.by_comp[field]
        t.assertEqual(w.name, label_text, field)
        t.assertIsNotNone(w.prev, field)
        t.assertEqual(w.prev.cls.lower(), "static", field)
        t.assertEqual(w.prev.text, label_text, field)
        t.assertEqual(w.prev.comp, label, field)
        return w

    def check_order(self):
        pages = [w for w in self.wins if w.parent is self.by_comp["NB"]]
        children = {}
        for w in self.wins:
            if w.parent is None:
                key = "@form"
            elif w.parent in pages:
                key = pages.index(w.parent)
            else:
                key = w.parent.comp
            children.setdefault(key, []).append(w.comp or "")
        self.test.assertEqual(children, ORDER)


class ReadAndFocused(unittest.TestCase):
    DPI = None  # the prefix's resolution: Wine's default

    def read(self, d, page, focus):
        """The page shown, read through oleacc, with the focus where the page
        change put it."""
        self.assertEqual(d("page"), str(page))
        self.assertEqual(d("focus"), focus, "page %d" % page)
        r = Reading(self, d)
        r.check_quiet_and_no_internal_names(page)
        return r

    def refusals(self, w, cases):
        """Each case fills the fields ({name: text}), presses Next, finds
        the box and answers it: the focus is then back on the field the
        refusal is about, all of its text selected."""
        d = w.d
        for fills, box, answer, field, shot in cases:
            for name, text in fills.items():
                d("clear " + name)
                d("type %s %s" % (name, text))
            self.assertEqual(d("click NextButton"), "pending")
            self.assertIn(box, d("box").split("\t")[1])
            d("press " + answer)
            d("sync")
            self.assertEqual(d("focus"), field, box)
            self.assertEqual(d("selection " + field), "0 %d" % len(fills[field]), box)
            if shot:
                w.shot(shot)

    def test_every_page_names_its_fields_and_takes_the_focus(self):
        target, fresh = "C:\\Target", "C:\\Fresh"
        with tempfile.TemporaryDirectory() as tmp:
            pkg = package(tmp)

            with WizardRun(self, pkg, lambda p: p.write(target + "\\keep.txt", b"x"), dpi=self.DPI) as w:
                d = w.d
                d("window 30000")
                r = self.read(d, 0, "NextButton")
                r.check_order()
                self.assertEqual(r.by_comp["Welcome1"].name, "Welcome to %s Setup Wizard" % NAME)

                d("click NextButton")
                d("waitpage 1")
                r = self.read(d, 1, "License")
                # The licence box's label is the header's title; a copy of it
                # stands before the box, where the system looks.
                lic = r.check_named("License", "License Agreement")
                self.assertEqual(lic.role, ROLE_SYSTEM_TEXT)
                self.assertFalse(lic.prev.shown)
                self.assertEqual(r.by_comp["NextButton"].name, "I Accept")
                d("click PrevButton")
                d("waitpage 0")
                self.assertEqual(d("focus"), "NextButton")
                d("click NextButton")
                d("waitpage 1")
                d("click NextButton")
                d("waitpage 2")

                r = self.read(d, 2, "FolderEdit")
                self.assertEqual(r.check_named("FolderEdit", FOLDER_HINT, "Folder2").role, ROLE_SYSTEM_TEXT)
                self.assertEqual(d("selection FolderEdit"), "0 %d" % len(w.p.program_files + "\\Filter"))
                w.shot("access-2-destination")

                self.refusals(w, [
                    ({"FolderEdit": "tools\\filter"}, "This is an incorrect directory path.", "ok", "FolderEdit",
                     "access-2-bad-folder-refused"),
                    ({"FolderEdit": target}, "already exists", "no", "FolderEdit", None),
                ])
                self.assertEqual(d("page"), "2")

                d("clear FolderEdit")
                d("type FolderEdit " + fresh)
                d("click NextButton")
                d("waitpage 4 120000")
                r = self.read(d, 4, "PassEdit")
                for field, label, text in (("PassEdit", "Password1", "Administrator password"),
                                           ("PassAgainEdit", "Password2", "Confirm password")):
                    self.assertEqual(r.check_named(field, text, label).role, ROLE_SYSTEM_TEXT)
                # The installing page's bar was named by its label all along.
                r.check_named("InstallPB", INSTALLING, "InstallLabel")

                # Both refusals of the password page go back to the first edit.
                self.refusals(w, [
                    ({"PassEdit": "Secret", "PassAgainEdit": "secret"}, "do not match", "ok", "PassEdit",
                     "access-4-mismatch-refused"),
                    ({"PassEdit": "", "PassAgainEdit": ""}, "You must set", "ok", "PassEdit", None),
                ])
                self.assertEqual(d("page"), "4")
                d("type PassEdit Abcdef")
                d("type PassAgainEdit Abcdef")
                # The edits are read by their labels, never by what was typed.
                self.assertNotIn("Abcdef", d("windows"))
                d("click NextButton")
                d("box")
                d("press ok")

                d("waitpage 5")
                # A fresh installation: no check box, so Finish.
                r = self.read(d, 5, "CancelButton")
                self.assertEqual(r.by_comp["CancelButton"].name, "Finish")
                self.assertFalse(r.by_comp["RebootCheck"].shown)
                w.shot("access-5-complete")
                d("click CancelButton")
                d("gone 120000")
                self.assertEqual(w.wait_exit().rc, 0)

    def test_a_locked_folder_page_and_the_restart_offer(self):
        old = "C:\\Old"

        def registered(p):
            p.write(old + "\\marker.txt", b"x")
            p.reg_set(KAOSTRAS, NAME, old)

        with tempfile.TemporaryDirectory() as tmp:
            with WizardRun(self, package(tmp), registered, dpi=self.DPI) as w:
                d = w.d
                walk_to_destination(w)
                # Field and browse button take no input: the first control
                # that does is Back.
                r = self.read(d, 2, "PrevButton")
                r.check_named("FolderEdit", FOLDER_HINT, "Folder2")
                d("click NextButton")
                d("waitpage 5 120000")
                r = self.read(d, 5, "RebootCheck")
                self.assertEqual(r.by_comp["RebootCheck"].name, "Restart the computer now.")
                w.shot("access-5-complete-restart")
                d("click RebootCheck")
                self.assertEqual(d("checked RebootCheck"), "0")
                d("click CancelButton")
                d("gone 120000")
                self.assertEqual(w.wait_exit().rc, 0)

    def test_the_installing_page_keeps_the_focus_on_its_bar_after_an_error(self):
        with tempfile.TemporaryDirectory() as tmp:
            with WizardRun(self, damage_payload(package(tmp)), dpi=self.DPI) as w:
                d = w.d
                walk_to_destination(w)
                d("click NextButton")
                d("box 120000")
                d("press ok")
                d("sync")
                r = self.read(d, 3, "InstallPB")
                r.check_named("InstallPB", INSTALLING, "InstallLabel")
                self.assertEqual(d("enabled CancelButton"), "1")
                d("click CancelButton")
                d("gone 30000")
                self.assertEqual(w.wait_exit().rc, 0)


class ReadAndFocusedAt144Dpi(ReadAndFocused):
    """The same readings and focus moves at 144 dots per inch (150 %)."""
    DPI = 144


if __name__ == "__main__":
    unittest.main()
