"""The wizard worked with the keyboard alone: real key events on the X
server (xdotool, through the XTEST extension, as a keyboard sends them) reach
the wizard under Wine, and the driver only watches. One walk installs with a
typed folder and typed passwords; the other meets every refusal of the folder
and password pages and ends each with the focus back on the field, its text
selected, so that typing replaces it. Enter and Esc do nothing: no button is
the window's default or cancel button. Screenshots under
<build>/artefacts/wizard/keyboard-*.png."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from test_wizard_support import NAME, KAOSTRAS, WizardRun, package, wait_answer  # noqa: E402

PASSWORD = "Keyb0ard-Only"


VK_SHIFT = 0x10


class Keyboard:
    """Key presses and typing on the wizard's X display."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)

    def _run(self, *args):
        subprocess.run(["xdotool", *args], env=self.env, check=True, timeout=60, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)

    def press(self, *keys):
        self._run("key", "--delay", "80", *keys)

    def type(self, text):
        self._run("type", "--delay", "50", "--", text)

    def taken_in(self, test, d):
        """Returns once the wizard has processed every key sent before: a
        Shift sent after them, which changes nothing on any page, is seen
        down and then up in the wizard thread's own key state (the X server
        delivers one client's events in order)."""
        d("keystate %d" % VK_SHIFT)  # the driver shares the thread's key state from now on
        for action, state in (("keydown", "1"), ("keyup", "0")):
            self._run(action, "shift")
            wait_answer(test, d, "keystate %d" % VK_SHIFT, state)


class KeyboardOnly(unittest.TestCase):
    DPI = None  # the prefix's resolution: Wine's default

    @classmethod
    def setUpClass(cls):
        require_tools("xdotool")

    def focus(self, d, name):
        return wait_answer(self, d, "focus", name)

    def box(self, d, text):
        """A message box is up with the text; its OK button has the focus."""
        self.assertIn(text, d("box 120000").split("\t")[1])

    def nothing_on(self, w, keys, page, focus):
        """Enter and Esc neither move nor close the wizard."""
        d = w.d
        keys.press("Return", "Escape")
        keys.taken_in(self, d)
        d("sync")
        self.assertEqual(d("nobox"), "")
        self.assertEqual(d("page"), str(page))
        self.assertEqual(d("focus"), focus)

    def test_installation_with_a_typed_folder_and_passwords(self):
        target = "C:\\Keyboard\\Filter"
        with tempfile.TemporaryDirectory() as tmp:
            with WizardRun(self, package(tmp), dpi=self.DPI) as w:
                d, keys = w.d, Keyboard(w.display)
                d("window 30000")
                self.focus(d, "NextButton")
                self.nothing_on(w, keys, 0, "NextButton")
                keys.press("space")  # the focused Next button
                d("waitpage 1")
                self.focus(d, "License")
                keys.press("alt+a")  # "I &Accept"
                d("waitpage 2")
                self.focus(d, "FolderEdit")
                # The folder is selected: typing replaces it.
                keys.type(target)
                wait_answer(self, d, "caption FolderEdit", target)
                w.shot("keyboard-2-typed-folder")
                keys.press("alt+i")  # "&Install"
                d("waitpage 4 120000")
                self.focus(d, "PassEdit")
                keys.type(PASSWORD)
                keys.press("Tab")
                self.focus(d, "PassAgainEdit")
                keys.type(PASSWORD)
                wait_answer(self, d, "length PassAgainEdit", str(len(PASSWORD)))
                w.shot("keyboard-4-passwords")
                keys.press("alt+n")  # "&Next >"
                self.box(d, "The password was changed.")
                keys.press("Return")
                d("waitpage 5")
                self.focus(d, "CancelButton")
                w.shot("keyboard-5-complete")
                self.nothing_on(w, keys, 5, "CancelButton")
                keys.press("space")  # Finish
                d("gone 120000")
                r = w.wait_exit()
                self.assertEqual(r.rc, 0, r)
                w.p.settle()
                self.assertEqual(w.p.reg(KAOSTRAS, NAME), target)
                self.assertTrue(w.p.exists(target + "\\OstraSvr.exe"))
                call, = w.p.recorded("ostlogin.dll", "ChangePass")
                self.assertEqual(call["extra"]["new"], PASSWORD)

    def test_each_refusal_leaves_the_focus_on_the_field_to_correct(self):
        existing, fresh = "C:\\Existing", "C:\\Fresh"
        with tempfile.TemporaryDirectory() as tmp:
            with WizardRun(self, package(tmp), lambda p: p.write(existing + "\\keep.txt", b"x"), dpi=self.DPI) as w:
                d, keys = w.d, Keyboard(w.display)
                d("window 30000")
                self.focus(d, "NextButton")
                keys.press("alt+n")
                d("waitpage 1")
                keys.press("alt+a")
                d("waitpage 2")
                self.focus(d, "FolderEdit")
                self.nothing_on(w, keys, 2, "FolderEdit")

                keys.type("tools\\filter")
                wait_answer(self, d, "caption FolderEdit", "tools\\filter")
                keys.press("alt+i")
                self.box(d, "This is an incorrect directory path.")
                keys.press("Return")
                self.focus(d, "FolderEdit")
                self.assertEqual(d("selection FolderEdit"), "0 12")
                w.shot("keyboard-2-bad-folder-refused")

                keys.type(existing)
                wait_answer(self, d, "caption FolderEdit", existing)
                keys.press("alt+i")
                self.box(d, "already exists")
                keys.press("n")  # the box's "&No"
                self.focus(d, "FolderEdit")
                self.assertEqual(d("selection FolderEdit"), "0 %d" % len(existing))
                self.assertEqual(d("page"), "2")

                keys.type(fresh)
                wait_answer(self, d, "caption FolderEdit", fresh)
                keys.press("alt+i")
                d("waitpage 4 120000")
                self.focus(d, "PassEdit")

                keys.type("Secret")
                keys.press("Tab")
                self.focus(d, "PassAgainEdit")
                keys.type("secret")
                wait_answer(self, d, "length PassAgainEdit", "6")
                keys.press("alt+n")
                self.box(d, "The passwords you typed do not match.")
                w.shot("keyboard-4-mismatch-box")
                keys.press("Return")
                self.focus(d, "PassEdit")
                self.assertEqual(d("selection PassEdit"), "0 6")
                w.shot("keyboard-4-mismatch-refused")

                # Both emptied from the keyboard: Tab selects the second.
                keys.press("Delete", "Tab")
                self.focus(d, "PassAgainEdit")
                self.assertEqual(d("selection PassAgainEdit"), "0 6")
                keys.press("Delete")
                wait_answer(self, d, "length PassAgainEdit", "0")
                self.assertEqual(d("length PassEdit"), "0")
                keys.press("alt+n")
                self.box(d, "You must set an administrator password.")
                keys.press("Return")
                self.focus(d, "PassEdit")
                self.assertEqual(d("selection PassEdit"), "0 0")
                self.assertEqual(w.p.recorded("ostlogin.dll", "ChangePass"), [])

                keys.type(PASSWORD)
                keys.press("Tab")
                keys.type(PASSWORD)
                wait_answer(self, d, "length PassAgainEdit", str(len(PASSWORD)))
                keys.press("alt+n")
                self.box(d, "The password was changed.")
                keys.press("Return")
                d("waitpage 5")
                self.focus(d, "CancelButton")
                keys.press("space")
                d("gone 120000")
                self.assertEqual(w.wait_exit().rc, 0)
                w.p.settle()
                self.assertEqual(w.p.reg(KAOSTRAS, NAME), fresh)


class KeyboardOnlyAt144Dpi(KeyboardOnly):
    """The same keyboard-only walks at 144 dots per inch (150 %)."""
    DPI = 144


if __name__ == "__main__":
    unittest.main()
