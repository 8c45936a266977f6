"""The wizard's exit codes with "-msicodes": 1602 when it is left before it
installs, 1603 after an error it showed (0 without the switch), 3010 when
it closes over an existing installation without the restart, 1641 when it
starts the restart; without the switch, 0 each time (test_wizard_exit.py,
test_wizard_restart.py)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from steplog import WORK_LOG, sections, texts  # noqa: E402
from test_wizard_support import KAOSTRAS, NAME, OLD_VERSION_GUID, WizardRun, package  # noqa: E402

OLD = "C:\\Old"
RESULT_FILE = "C:\\deploy\\result.ini"
RESULT = b"[ResponseResult]\r\nResultCode=%s\r\n"


class WithArgs(WizardRun):
    args = "-msicodes"

    def launch(self):
        return self.p.run(self.package, self.args, timeout=self.timeout)


class WithCodes(WithArgs):
    pass


def registered(p):
    p.write(OLD + "\\marker.txt", b"x")
    p.reg_set(KAOSTRAS, NAME, OLD)


class WizardExitCodes(unittest.TestCase):

    @staticmethod
    def walk_to_completion(d):
        """Welcome, licence and folder pages, then the installation, up to the
        completion page."""
        d("window 30000")
        for page in ("1", "2"):
            d("click NextButton")
            d("waitpage " + page)
        d("click NextButton")
        d("waitpage 5 120000")

    def to_completion(self, d):
        self.walk_to_completion(d)
        self.assertEqual(d("visible RebootCheck"), "1")

    def first_section(self, p):
        found = sections(p.read(WORK_LOG))
        self.assertTrue(found, "no step log")
        return texts(self, found[0])

    def test_left_before_installing(self):
        with tempfile.TemporaryDirectory() as tmp:
            with WithCodes(self, package(tmp)) as w:
                w.d("window 30000")
                self.assertEqual(w.d("click CancelButton"), "pending")
                w.d("press yes")
                w.d("gone 30000")
                r = w.wait_exit()
                self.assertEqual(r.rc, 1602, r)
                self.assertIsNone(w.p.reg(KAOSTRAS, NAME))

    def test_an_error_the_wizard_showed(self):
        # The result file cannot be made: the progress page shows the error,
        # installs nothing, and the wizard is closed. Its own code stays 0.
        for codes, rc in (("-msicodes ", 1603), ("", 0)):
            class Run(WithArgs):
                args = codes + "-f2C:\\nodir\\r.ini"

            with self.subTest(codes=codes), tempfile.TemporaryDirectory() as tmp:
                with Run(self, package(tmp)) as w:
                    d = w.d
                    d("window 30000")
                    for page in ("1", "2"):
                        d("click NextButton")
                        d("waitpage " + page)
                    d("click NextButton")  # the progress page: its error box waits
                    self.assertIn("Cannot create file C:\\nodir\\r.ini", d("box 30000"))
                    d("press ok")
                    d("click CancelButton")
                    d("gone 30000")
                    r = w.wait_exit()
                    self.assertEqual(r.rc, rc, r)
                    self.assertIsNone(w.p.reg(KAOSTRAS, NAME))
                    self.assertFalse(w.p.exists(w.p.program_files + "\\Filter"))

    def test_refused_for_an_older_product(self):
        # A registered earlier product stops the wizard before it is shown.
        def earlier(p):
            p.reg_set(KAOSTRAS, "Earlier Guard", "C:\\Earlier")

        for codes, rc in (("-msicodes", 1603), ("", 0)):
            class Run(WithArgs):
                args = codes

            with self.subTest(codes=codes), tempfile.TemporaryDirectory() as tmp:
                with Run(self, package(tmp, guid=OLD_VERSION_GUID), earlier) as w:
                    self.assertIn("An earlier product is installed: Earlier Guard.", w.d("box 30000"))
                    w.d("press ok")
                    r = w.wait_exit()
                    self.assertFalse(r.crashed, r)
                    self.assertEqual(r.rc, rc, r)
                    self.assertIsNone(w.p.reg(KAOSTRAS, NAME))

    def test_the_result_file_by_how_the_wizard_ends(self):
        # (case, a product registered already, how the wizard is left, the
        # result file beforehand, the result file afterwards; None: none)
        cases = [
            ("a fresh installation, Finish", False, "finish", None, RESULT % b"0"),
            ("over an installation, closed without the restart", True, "finish", b"an older result\r\n",
             RESULT % b"-1"),
            ("left on the welcome page, an older file there", False, "cancel", b"an older result\r\n",
             b"an older result\r\n"),
            ("left on the welcome page, no file there", False, "cancel", None, None),
        ]
        for what, installed, how, before, after in cases:
            def prepare(p, installed=installed, before=before):
                os.makedirs(p.win_to_host("C:\\deploy"), exist_ok=True)
                if before is not None:
                    p.write(RESULT_FILE, before)
                if installed:
                    registered(p)

            class Run(WithArgs):
                args = "-f2" + RESULT_FILE

            with self.subTest(what), tempfile.TemporaryDirectory() as tmp:
                with Run(self, package(tmp, initpwd=None), prepare) as w:
                    d = w.d
                    if how == "finish":
                        self.walk_to_completion(d)
                        if installed:
                            self.assertEqual(d("click RebootCheck"), "done")
                        d("click CancelButton")
                    else:
                        d("window 30000")
                        self.assertEqual(d("click CancelButton"), "pending")
                        d("press yes")
                    d("gone 30000")
                    r = w.wait_exit()
                    self.assertFalse(r.crashed, r)
                    self.assertEqual(r.rc, 0, r)
                    self.assertEqual(w.p.read(RESULT_FILE), after)

    def test_closed_without_the_restart(self):
        with tempfile.TemporaryDirectory() as tmp:
            with WithCodes(self, package(tmp), registered) as w:
                self.to_completion(w.d)
                self.assertEqual(w.d("click RebootCheck"), "done")
                w.d("click CancelButton")
                r = w.wait_exit()
                self.assertEqual(r.rc, 3010, r)

    def test_the_restart_started(self):
        with tempfile.TemporaryDirectory() as tmp:
            with WithCodes(self, package(tmp), registered) as w:
                self.to_completion(w.d)
                self.assertEqual(w.d("checked RebootCheck"), "1")
                r = w.finish_with_restart()
                # The session's end may take the launcher before it reports: the log tells.
                self.assertIn(r.rc, (1641, None), r)
                self.assertTrue(w.p.settle(timeout=180))
                lines = self.first_section(w.p)
                self.assertTrue([l for l in lines if l.startswith("wizard: restart of the computer requested, "
                                                                  "result 0 ")], lines[-5:])
                self.assertEqual(lines[-1], "exit code 1641")


if __name__ == "__main__":
    unittest.main()
