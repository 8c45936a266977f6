"""A wizard run with "-log" and an administrator password: the log tells the
wizard's steps (the password page shown, the login library's answer, the
closing of the completion page) and the typed password's bytes are nowhere
in the working folder, its log or the "-log" file, in any encoding."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from steplog import WORK_LOG, assert_in_order, raw_sections, sections, texts  # noqa: E402
from test_wizard_support import WizardRun, package, set_password, walk_to_destination  # noqa: E402

LOG_FILE = "C:\\deploy\\wizard.log"
# Letters and digits found in no file of the package.
PASSWORD = "Qx7Tz9Lw2Mv5Kp"


class WizardRunWithLog(WizardRun):
    """The wizard started with "-log"."""

    def launch(self):
        return self.p.run(self.package, "-log" + LOG_FILE, timeout=self.timeout)


def encodings(secret):
    return [secret.encode("cp1252"), secret.encode("utf-16-le"), secret.encode("utf-16-be")]


class PasswordNeverLogged(unittest.TestCase):

    def test_password_bytes_appear_nowhere(self):
        with tempfile.TemporaryDirectory() as tmp:
            pkg = package(tmp)
            with open(pkg, "rb") as f:
                packed = f.read()
            for form in encodings(PASSWORD):
                self.assertNotIn(form, packed)

            def prepare(p):
                os.makedirs(p.win_to_host("C:\\deploy"), exist_ok=True)

            with WizardRunWithLog(self, pkg, prepare) as w:
                d = w.d
                walk_to_destination(w)
                d("click NextButton")
                d("waitpage 4 120000")
                set_password(w, PASSWORD)
                d("waitpage 5")
                d("click CancelButton")
                d("gone 120000")
                r = w.wait_exit()
                self.assertEqual(r.rc, 0, r)
                w.p.settle()

                # The password did pass through the installer, to the library.
                call, = w.p.recorded("ostlogin.dll", "ChangePass")
                self.assertEqual(call["extra"]["new"], PASSWORD)

                mine = raw_sections(w.p.read(LOG_FILE))
                self.assertEqual(len(mine), 1)
                self.assertEqual(mine, raw_sections(w.p.read(WORK_LOG)))
                lines = texts(self, sections(mine[0])[0])
                assert_in_order(self, lines, [
                    r"^mode: wizard$",
                    r"^command line: .*setup\.exe -logC:\\deploy\\wizard\.log$",
                    r"^log file C:\\deploy\\wizard\.log: appending$",
                    r"^wizard: the progress page starts the installation$",
                    r"^installation into ",
                    r"^password page shown: login library .*Ostlogin\.dll loaded$",
                    r"^password handed to the login library: ChangePass returned 0$",
                    r"^wizard message box: The password was changed\. Please keep it in mind\. \(answer 1\)$",
                    r"^wizard: the completion page is closed, the installation sequence runs$",
                    r"^completion path",
                    r"^exit code 0$",
                ])

                # Nowhere in the working folder, its log included, nor in the log file.
                files = [LOG_FILE]
                host_work = w.p.win_to_host(TEMP_DIR)
                for folder, _, names in os.walk(host_work):
                    for n in names:
                        files.append(w.p.host_to_win(os.path.join(folder, n)))
                self.assertIn(WORK_LOG.lower(), [f.lower() for f in files])
                for path in files:
                    data = w.p.read(path)
                    for form in encodings(PASSWORD):
                        self.assertNotIn(form, data, path)


if __name__ == "__main__":
    unittest.main()
