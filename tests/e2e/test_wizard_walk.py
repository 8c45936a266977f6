"""The wizard from the first page to the last, worked by component name
under Xvfb: welcome, licence, destination (a bad path refused, an existing
folder asked about), the installation with its progress bar, the password
page (refusals, the 20-character limit, the login library's call) and the
completion page, whose Finish runs the installation sequence. A screenshot
of every page goes to <build>/artefacts/wizard/."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from test_wizard_support import CAPTION, KAOSTRAS, NAME, RUNONCE, WizardRun, package  # noqa: E402

TARGET = "C:\\Target"
PASSWORD = "Abcdefghij0123456789"  # 20 characters


class FullWalk(unittest.TestCase):

    def test_every_page_to_an_installed_product(self):
        with tempfile.TemporaryDirectory() as tmp:
            pkg = package(tmp)

            def prepare(p):
                p.write(TARGET + "\\keep.txt", b"already here")

            with WizardRun(self, pkg, prepare) as w:
                d = w.d
                self.assertEqual(d("window 30000"), CAPTION)
                self.assertEqual(d("page"), "0")
                self.assertEqual(d("caption Welcome1"), "Welcome to %s Setup Wizard" % NAME)
                self.assertEqual(d("enabled PrevButton"), "0")
                self.assertEqual(d("visible HeadPanel"), "0")
                # The layout at 96 dpi: fixed client area, notebook, bevel, buttons.
                self.assertEqual(d("client @form"), "520 345")
                for name, rect in (("NB", "0 0 520 300"), ("BottomBevel", "0 300 520 2"), ("LeftImage", "0 0 165 300"),
                                   ("WelcomeShape", "165 0 355 300"), ("Welcome2", "176 72 332 200"),
                                   ("PrevButton", "248 313 81 23"), ("NextButton", "336 313 81 23"),
                                   ("CancelButton", "424 313 81 23")):
                    self.assertEqual(d("rect " + name), rect, name)
                w.shot("0-welcome")

                d("click NextButton")
                d("waitpage 1")
                self.assertEqual(d("visible HeadPanel"), "1")
                self.assertEqual(d("rect HeadPanel"), "0 0 520 69")
                self.assertEqual(d("rect License"), "40 87 438 192")
                self.assertEqual(d("caption PageLabel"), "License Agreement")
                self.assertEqual(d("caption License"), "Licence terms.\r\nSecond line.\r\n")
                self.assertEqual(d("caption NextButton"), "I &Accept")
                w.shot("1-licence")

                d("click NextButton")
                d("waitpage 2")
                self.assertEqual(d("caption FolderEdit"), w.p.program_files + "\\Filter")
                self.assertEqual(d("caption NextButton"), "&Install")
                w.shot("2-destination")

                d("clear FolderEdit")
                d("type FolderEdit tools\\filter")
                d("click NextButton")
                self.assertEqual(d("box"), CAPTION + "\tThis is an incorrect directory path.")
                w.shot("2-bad-folder")
                d("press ok")
                self.assertEqual(d("page"), "2")

                d("clear FolderEdit")
                d("type FolderEdit " + TARGET + "\\")
                d("click NextButton")
                caption, text = d("box").split("\t")
                self.assertEqual(caption, CAPTION)
                self.assertEqual(text, "The directory:\r\n%s\r\nalready exists. Would you like to install to "
                                       "that directory anyway?" % TARGET)
                w.shot("2-folder-exists")
                d("press no")
                self.assertEqual(d("page"), "2")
                d("click NextButton")
                d("box")
                d("press yes")

                # The installation runs, then the password page follows.
                d("waitpage 4 120000")
                entries = len(standard_entries(w.env))
                self.assertEqual(d("progress InstallPB"), "%d %d" % (entries, entries + 1))
                self.assertEqual(d("enabled PrevButton"), "0")
                self.assertEqual(d("enabled CancelButton"), "0")
                self.assertEqual(d("caption PageLabel"), "Password")
                # The password captions are right-aligned to end at 208.
                for name in ("Password1", "Password2"):
                    left, _, width, _ = map(int, d("rect " + name).split())
                    self.assertEqual(left + width, 208, name)
                w.shot("4-password")

                d("type PassEdit Secret")
                d("type PassAgainEdit secret")
                d("click NextButton")
                self.assertEqual(d("box").split("\t")[1],
                                 "The passwords you typed do not match. Please re-enter the passwords.")
                d("press ok")
                d("clear PassEdit")
                d("clear PassAgainEdit")
                d("click NextButton")
                self.assertEqual(d("box").split("\t")[1], "You must set an administrator password.")
                d("press ok")
                self.assertEqual(d("page"), "4")
                self.assertEqual(w.p.recorded("ostlogin.dll", "ChangePass"), [])

                self.assertEqual(d("type PassEdit " + PASSWORD + "X"), "20")
                self.assertEqual(d("type PassAgainEdit " + PASSWORD), "20")
                d("click NextButton")
                self.assertEqual(d("box").split("\t")[1], "The password was changed. Please keep it in mind.")
                d("press ok")

                d("waitpage 5")
                self.assertEqual(d("visible RebootCheck"), "0")
                self.assertEqual(d("visible NextButton"), "0")
                self.assertEqual(d("visible PrevButton"), "0")
                self.assertEqual(d("caption CancelButton"), "&Finish")
                self.assertEqual(d("caption Complete"),
                                 "Installation completed.\r\n\r\nThis program can be called up by the shortcut icon.")
                w.shot("5-complete")
                # Nothing of the completion path runs before Finish.
                self.assertIsNone(w.p.reg(KAOSTRAS, NAME))

                d("click CancelButton")
                w.exits_cleanly()

                call, = w.p.recorded("ostlogin.dll", "ChangePass")
                self.assertEqual(call["image"].lower(), (TARGET + "\\Ostlogin.dll").lower())
                self.assertEqual(call["extra"], {"old": "null", "new": PASSWORD, "strlen": "20", "length": "20",
                                                 "refcount": "1", "result": "0"})
                self.assertTrue(w.p.exists(TARGET + "\\OstraSvr.exe"))
                self.assertEqual(w.p.read(TARGET + "\\keep.txt"), b"already here")
                self.assertEqual(w.p.reg(KAOSTRAS, NAME), TARGET)
                self.assertIsNotNone(w.p.service("kaOstrasService"))
                self.assertTrue(w.p.recorded("update.exe", "run"))
                self.assertIsNone(w.p.reg(RUNONCE, "dariza"))


if __name__ == "__main__":
    unittest.main()
