"""Leaving the wizard: the exit question comes on the first three pages and
only "Yes" ends the run, with exit code 0 and nothing installed; once the
installation has started there is no way out and no question (the Cancel
button disabled, the Close command refused)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from test_wizard_support import KAOSTRAS, NAME, WizardRun, package, walk_to_destination  # noqa: E402

QUESTION = ("Exit Setup\tSetup is not complete. If you quit now, the program will not be installed. You may run "
            "the Setup program again at another time to complete the installation.\r\nExit Setup?")


class ExitQuestion(unittest.TestCase):

    def test_no_keeps_the_page_and_yes_leaves_nothing_installed(self):
        with tempfile.TemporaryDirectory() as tmp:
            with WizardRun(self, package(tmp)) as w:
                d = w.d
                d("window 30000")
                # Cancel on the welcome page, the title-bar close on the licence page.
                self.assertEqual(d("click CancelButton"), "pending")
                self.assertEqual(d("box"), QUESTION)
                w.shot("0-exit-question")
                d("press no")
                self.assertEqual(d("page"), "0")
                d("click NextButton")
                d("waitpage 1")
                self.assertEqual(d("close"), "pending")
                self.assertEqual(d("box"), QUESTION)
                d("press no")
                d("click NextButton")
                d("waitpage 2")
                d("click CancelButton")
                self.assertEqual(d("box"), QUESTION)
                d("press yes")
                w.exits_cleanly(30000)
                self.assertIsNone(w.p.reg(KAOSTRAS, NAME))
                self.assertFalse(w.p.exists(w.p.program_files + "\\Filter"))
                self.assertEqual(w.p.recorded(), [])

    def test_no_question_and_no_way_out_once_installing(self):
        with tempfile.TemporaryDirectory() as tmp:
            with WizardRun(self, package(tmp)) as w:
                d = w.d
                walk_to_destination(w)
                d("click NextButton")
                d("waitpage 4 120000")
                self.assertEqual(d("enabled CancelButton"), "0")
                self.assertEqual(d("click CancelButton", may_fail=True), None)
                # The greyed Close command refuses Alt+F4 and the title-bar button.
                self.assertEqual(d("close"), "done")
                self.assertEqual(d("nobox"), "")
                self.assertEqual(d("exists"), "1")
                self.assertEqual(d("page"), "4")


if __name__ == "__main__":
    unittest.main()
