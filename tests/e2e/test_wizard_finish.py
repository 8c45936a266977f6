"""Finish on the wizard's last page, as Windows sees it:

- while the service program runs, the wizard keeps answering window
  messages (a program that sends a message to every top-level window and
  waits for the answers does not hang it), and Finish and the Close command
  stay disabled, so the installation sequence runs once;
- while it notifies a slow service (one that starts for 10 s, one whose
  handler takes 10 s to answer), the wizard keeps answering window
  messages throughout, with Finish and the Close command disabled;
- the restart it asks for is a planned one for an installation (the
  reason that ExitWindowsEx receives, read from Wine's relay trace)."""

import os
import re
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from steplog import WORK_LOG, sections, texts  # noqa: E402
from test_wizard_support import KAOSTRAS, NAME, WizardRun  # noqa: E402

RELEASE = TEST_DIR + "\\release"
EXIT_WINDOWS = "user32.ExitWindowsEx"
EWX_REBOOT = 2
PLANNED_INSTALLATION = 0x80000000 | 0x00040000 | 0x00000002  # FLAG_PLANNED | MAJOR_APPLICATION | MINOR_INSTALLATION


class TracedWizardRun(WizardRun):
    """The wizard with the calls of `functions` traced into its Result.err."""

    def __init__(self, test, package, prepare=None, functions=()):
        super().__init__(test, package, prepare)
        self.functions = functions

    def launch(self):
        env = self.p.trace(*self.functions) if self.functions else None
        return self.p.run(self.package, "", timeout=self.timeout, env=env)


def to_completion(d):
    """Welcome, destination (no licence), installing, completion (no password page)."""
    d("window 30000")
    d("click NextButton")
    d("waitpage 2")
    d("click NextButton")
    d("waitpage 5 120000")


class Finish(unittest.TestCase):

    def setUp(self):
        self.env = Env()
        self.env.require(self.env.setup_exe, self.env.pack, os.path.join(self.env.doubles, "wizdriver.exe"),
                         os.path.join(self.env.doubles, "sendall.exe"))
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name

    def test_wizard_answers_messages_while_the_service_program_runs(self):
        # The service program sends a message to every window and waits.
        entries = [(t, self.env.double("sendall.exe") if t == "$setupdir\\OstSrv.exe" else src, sw)
                   for t, src, sw in standard_entries(self.env)]
        pkg = build_package(self.tmp, entries, resource_text(initpwd=None))
        with WizardRun(self, pkg) as w:
            d, p = w.d, w.p
            to_completion(d)
            self.assertEqual(d("click CancelButton"), "pending")
            sent, = p.wait_recorded("ostsrv.exe", "sent", timeout=120)
            self.assertEqual(sent["extra"]["wizard"], "replied", sent)
            # Meanwhile nothing re-enters: Finish is disabled, Close is refused.
            self.assertEqual(d("enabled CancelButton"), "0")
            d("close", may_fail=True)
            self.assertEqual(d("exists"), "1")
            p.write(RELEASE, b"")
            d("gone 120000")
            r = w.wait_exit()
            self.assertFalse(r.crashed, r)
            self.assertEqual(r.rc, 0, r)
            p.settle()
            self.assertEqual(len(p.recorded("ostsrv.exe", "sent")), 1)
            self.assertEqual(len(p.recorded("ostsrv.exe", "released")), 1)
            self.assertEqual(len(p.recorded("update.exe", "run")), 1)
            self.assertIsNotNone(p.reg(KAOSTRAS, NAME))

    def test_wizard_answers_messages_throughout_a_slow_service_notification(self):
        pkg = build_package(self.tmp, standard_entries(self.env), resource_text(initpwd=None))
        # (case, the service double's setting, the event that starts the
        # slow part, the event that ends it)
        cases = [
            ("a service that starts for 10 s", "pending_ms", "start_pending", "running"),
            ("a service whose handler answers after 10 s", "control_ms", "control", "answered"),
        ]
        for what, setting, begins, ends in cases:
            with self.subTest(what), WizardRun(self, pkg, lambda p: p.set_double_config("ostsrv", setting, 10000)) as w:
                d, p = w.d, w.p
                to_completion(d)
                self.assertEqual(d("click CancelButton"), "pending")
                p.wait_recorded("ostsrv.exe", begins, timeout=120)
                # Every ping the test sends while the slow part runs is
                # answered: however few a loaded machine lets it send, each
                # one counts against the window.
                sent, answers, late = 0, [], []
                while not p.recorded("ostsrv.exe", ends):
                    # Windows calls a window that has answered nothing for 5 s
                    # not responding.
                    reply = d("ping 5000", may_fail=True)
                    if reply is None:
                        if d("exists") == "0":
                            break  # closed once the notification ended, before the double logged it
                        sent += 1
                        late.append(d.transcript[-2][1])
                        continue
                    sent += 1
                    answers.append(int(reply))
                    # Meanwhile nothing re-enters: Finish is disabled, Close is refused.
                    self.assertEqual(d("enabled CancelButton"), "0")
                    time.sleep(0.2)
                p.wait_recorded("ostsrv.exe", ends, timeout=60)
                self.assertEqual(late, [])
                self.assertGreater(sent, 0, "no ping reached the slow part")
                self.assertEqual(len(answers), sent, answers)
                d("close", may_fail=True)
                d("gone 120000")
                r = w.wait_exit()
                self.assertFalse(r.crashed, r)
                self.assertEqual(r.rc, 0, r)
                p.settle()
                self.assertIn("134", [c["extra"]["code"] for c in p.recorded("ostsrv.exe", "control")])
                self.assertEqual(len(p.recorded("update.exe", "run")), 1)
                lines = texts(self, sections(p.read(WORK_LOG))[-1])
                self.assertTrue(any(re.match(r"service kaOstrasService: control 134 sent \d+ time", l) for l in lines),
                                lines)

    def test_restart_is_requested_as_planned_for_an_installation(self):
        old = "C:\\Old"

        def registered(p):
            p.write(old + "\\marker.txt", b"x")
            p.reg_set(KAOSTRAS, NAME, old)

        pkg = build_package(self.tmp, standard_entries(self.env), resource_text(initpwd=None))
        with TracedWizardRun(self, pkg, registered, functions=(EXIT_WINDOWS,)) as w:
            to_completion(w.d)
            self.assertEqual(w.d("checked RebootCheck"), "1")
            r = w.finish_with_restart()
            self.assertEqual(relay_calls(r.err, EXIT_WINDOWS), [[EWX_REBOOT, PLANNED_INSTALLATION]])


if __name__ == "__main__":
    unittest.main()
