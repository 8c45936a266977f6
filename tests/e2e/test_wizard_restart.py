"""The wizard over an existing installation: the folder page shows "..."
and takes no input, the installation writes nothing and the completion page
offers the restart. With "Restart the computer now." checked, Finish asks
the system to restart (Wine then ends the session and runs the RunOnce
continuation at once); unchecked, the wizard just closes and the
continuation waits for the next restart (`wineboot -r`)."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from steplog import WORK_LOG, sections, texts  # noqa: E402
from test_wizard_support import END_SESSION_LOG, KAOSTRAS, NAME, RUNONCE, WizardRun, package  # noqa: E402

OLD = "C:\\Old"


def registered(p):
    p.write(OLD + "\\marker.txt", b"x")
    p.reg_set(KAOSTRAS, NAME, OLD)


class OverAnExistingInstallation(unittest.TestCase):

    def walk_to_completion(self, w, shots):
        d = w.d
        d("window 30000")
        for page in ("1", "2"):
            d("click NextButton")
            d("waitpage " + page)
        self.assertEqual(d("caption FolderEdit"), "...")
        self.assertEqual(d("enabled FolderEdit"), "0")
        self.assertEqual(d("enabled FolderButton"), "0")
        self.assertEqual(d("visible FolderInstalled"), "1")
        self.assertEqual(d("caption FolderInstalled"),
                         "Can not change the destination directory.\r\n\r\nIf you want to install to another "
                         "directory, please uninstall current version.")
        if shots:
            w.shot("2-destination-installed")
        # No folder question although the folder exists: the registered one is used.
        d("click NextButton")
        d("waitpage 5 120000")
        self.assertEqual(d("caption Complete"),
                         "To complete the installation of %s, Setup must restart your computer." % NAME)
        self.assertEqual(d("visible RebootCheck"), "1")
        self.assertEqual(d("checked RebootCheck"), "1")
        self.assertEqual(d("caption RebootCheck"), "Restart the computer now.")
        if shots:
            w.shot("5-complete-restart")
        self.assertFalse(w.p.exists(OLD + "\\OstraSvr.exe"))

    def test_finish_with_restart_runs_the_continuation(self):
        with tempfile.TemporaryDirectory() as tmp:
            with WizardRun(self, package(tmp), registered) as w:
                self.walk_to_completion(w, shots=True)
                r = w.finish_with_restart()
                # The session's end may take the launcher with it before it
                # reports the exit code; the installer's step log, written
                # before it ended, has it either way.
                log = sections(w.p.read(WORK_LOG))
                self.assertTrue(log, "no step log")
                self.assertEqual([t for t in texts(self, log[0]) if t.startswith("exit code")], ["exit code 0"])
                if r.rc is not None:
                    self.assertEqual(r.rc, 0, r)
                self.assertTrue(w.p.settle(timeout=180))
                # The session's end reached the other programs' windows...
                self.assertEqual(w.p.read(END_SESSION_LOG), b"endsession\r\n")
                # ...and the continuation scheduled under RunOnce has run.
                self.assertIsNone(w.p.reg(RUNONCE, "dariza"))
                self.assertTrue(w.p.exists(OLD + "\\OstraSvr.exe"))
                self.assertEqual(w.p.reg(KAOSTRAS, NAME), OLD)

    def test_finish_without_restart_leaves_the_continuation_for_the_next_start(self):
        with tempfile.TemporaryDirectory() as tmp:
            with WizardRun(self, package(tmp), registered) as w:
                self.walk_to_completion(w, shots=False)
                self.assertEqual(w.d("click RebootCheck"), "done")
                self.assertEqual(w.d("checked RebootCheck"), "0")
                w.d("click CancelButton")
                r = w.wait_exit()
                self.assertEqual(r.rc, 0, r)
                self.assertTrue(w.p.settle())
                self.assertIsNone(w.p.read(END_SESSION_LOG))
                self.assertIn("-reboot", w.p.reg(RUNONCE, "dariza"))
                self.assertFalse(w.p.exists(OLD + "\\OstraSvr.exe"))

                restart = w.p.restart()
                self.assertEqual(restart.rc, 0, restart)
                self.assertTrue(w.p.settle(timeout=180))
                self.assertIsNone(w.p.reg(RUNONCE, "dariza"))
                self.assertTrue(w.p.exists(OLD + "\\OstraSvr.exe"))


if __name__ == "__main__":
    unittest.main()
