"""The end of a prefix ends everything that ran in it: programs that were
starting programs at that moment included (the harness once left such a
half-started program running after its prefix had been deleted), nothing
starts in it afterwards, and a detached prefix keeps its files with
nothing running for it."""

import os
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import TEMP_DIR, Env, HarnessError, Prefix  # noqa: E402
from winprefix import wine_processes  # noqa: E402

CMD = "C:\\windows\\system32\\cmd.exe"
# A console program starting console programs, each with a console of its
# own, as fast as it can: at any moment one of them is being started.
STARTER = "/c for /l %i in (1,1,100000) do start /min " + CMD + " /c exit"


class PrefixEnd(unittest.TestCase):
    def test_programs_starting_programs_end_with_the_prefix(self):
        # A half-started program survived one end in four or so; each round
        # is a new chance for it.
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                with Prefix(arch=32) as p:
                    path = p.path
                    runner = threading.Thread(target=self._run_quietly, args=(p, STARTER), daemon=True)
                    runner.start()
                    # The starter runs: the prefix's services, the launcher
                    # and a few programs being started or ending at a time.
                    seen, deadline = 0, time.monotonic() + 30
                    while seen < 10 and time.monotonic() < deadline:
                        seen = max(seen, len(wine_processes(path, by_cwd=False)))
                        time.sleep(0.2)
                    self.assertTrue(runner.is_alive())
                    self.assertGreaterEqual(seen, 10)
                runner.join(30)
                self.assertFalse(runner.is_alive())
                self.assertFalse(os.path.exists(path))
                self.assertEqual(wine_processes(path), [])

    @staticmethod
    def _run_quietly(p, args):
        try:
            p.run(CMD, args, timeout=120)
        except HarnessError:
            pass  # the prefix ended under it, as it should

    def test_nothing_starts_once_the_prefix_has_ended(self):
        with Prefix(arch=32) as p:
            pass
        for name, start in (("run", lambda: p.run(CMD, "/c exit")), ("spawn", lambda: p.spawn(CMD, ["/c", "exit"]))):
            with self.subTest(name):
                with self.assertRaisesRegex(HarnessError, "ended"):
                    start()
                # Wine would have made the prefix anew.
                self.assertFalse(os.path.exists(p.path))
                self.assertEqual(wine_processes(p.path), [])

    def test_a_detached_prefix_keeps_its_files_and_runs_nothing(self):
        with tempfile.TemporaryDirectory(dir=Env().build) as tmp:
            dest = os.path.join(tmp, "kept")
            with Prefix(arch=32) as p:
                p.write(TEMP_DIR + "\\marker.txt", b"kept")
                old = p.path
                self.assertEqual(p.detach(dest), dest)
            self.assertFalse(os.path.exists(old))
            self.assertTrue(os.path.isfile(os.path.join(dest, "system.reg")))
            with open(os.path.join(dest, "drive_c", "windows", "temp", "dariza", "marker.txt"), "rb") as f:
                self.assertEqual(f.read(), b"kept")
            self.assertEqual(wine_processes(old) + wine_processes(dest), [])


if __name__ == "__main__":
    unittest.main()
