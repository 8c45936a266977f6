"""The hidden commands nobody waits for (a grant per payload file, the grants
of the data files the product writes later and of the two password files,
the five integrity commands), in 32-bit and 64-bit
prefixes: one worker thread starts them, in the order the installation asks
for them, with the command lines as before, and the installer does not end
before every one of them has been started, also when an error ends the run.

The package has 64 small files and no service program, so the run reaches
its end while the worker still has most of the per-file grants to start
(each start costs Windows tens of milliseconds): an installer that ended
without waiting for its worker would leave them unstarted.

The wizard's restart is watched through Wine's relay trace of the
installer's calls: every start has returned before the restart is asked
for."""

import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from test_wizard_finish import TracedWizardRun, to_completion  # noqa: E402

SETUPDIR_TAIL = "\\Lantern Queue"
LOW_INTEGRITY = ["commend.ini", "Ostras.tdb", "Setup.ini", "sxdomain.dat", "ostrah.ini"]
ENTRIES = [("$setupdir\\part%02d.dat" % i, filler("part%02d" % i), "") for i in range(64)]


def quoted(path):
    return '"%s"' % path


class CommandQueue:
    arch = 32

    @classmethod
    def setUpClass(cls):
        class_workspace(cls)
        cls.pkg = build_package(cls.tmp.name, ENTRIES, resource_text(setupdir="$pf" + SETUPDIR_TAIL, config=None))

    def started(self, p):
        """Command lines of the permission tools, in the order they were started."""
        self.assertTrue(p.settle(), "permission tools still running")
        return [r["cmdline"] for r in p.recorded(by_start=True)
                if r["tool"] in ("cacls.exe", "icacls.exe") and r["event"] == "run"]

    def file_grants(self, p, setup_dir=None):
        system_dir = p.info()["system"]
        setup_dir = setup_dir or p.program_files + SETUPDIR_TAIL
        return [quoted(system_dir + "\\cacls.exe") + " " + quoted(setup_dir + name[len("$setupdir"):])
                + ' /g "Everyone":c /e' for name, _, _ in ENTRIES]

    def test_every_command_started_in_order_before_the_end(self):
        with Prefix(arch=self.arch) as p:
            r = p.run(self.pkg, "-s", timeout=300)
            self.assertFalse(r.crashed, r)
            self.assertEqual(r.rc, 0, r)
            system_dir = p.info()["system"]
            setup_dir = p.program_files + SETUPDIR_TAIL
            # The package carries none of the low-integrity files: all five
            # are made and granted as the product's later data files.
            product = [quoted(system_dir + "\\cacls.exe") + " " + quoted(path) + ' /g "Everyone":c /e'
                       for path in [setup_dir + "\\" + f for f in LOW_INTEGRITY]
                       + [setup_dir + "\\Eleathe.bmp", p.windows_dir + "\\Retafte.bmp"]]
            integrity = [quoted(system_dir + "\\Icacls.exe") + " " + quoted(setup_dir + "\\" + f)
                         + " /SetIntegrityLevel Level:L" for f in LOW_INTEGRITY]
            self.assertEqual(self.started(p), self.file_grants(p) + product + integrity)

    def test_an_error_after_the_files_still_starts_every_grant(self):
        # Over an installation in a folder of 8.3 names too long for any
        # continuation command Windows would run: the restart path, which
        # follows the last file at once, ends with an error (exit code 1).
        folder = "C:\\" + "\\".join("dir%05d" % i for i in range(24))
        with Prefix(arch=self.arch) as p:
            first = p.run(self.pkg, ["-s", "path" + folder], timeout=300)
            self.assertEqual(first.rc, 0, first)
            self.assertTrue(p.settle())
            p.clear_recorded()
            r = p.run(self.pkg, "-s", timeout=300)
            self.assertFalse(r.crashed, r)
            self.assertEqual(r.rc, 1, r)
            self.assertEqual(self.started(p), self.file_grants(p, folder))


class CommandQueue32(CommandQueue, unittest.TestCase):
    arch = 32


class CommandQueue64(CommandQueue, unittest.TestCase):
    arch = 64


# The trace lines of the calls to watch: "<thread>:Call KERNEL32.CreateProcessA(...)",
# "<thread>:Ret  KERNEL32.CreateProcessA() retval=...", "<thread>:Call USER32.ExitWindowsEx(...)".
RELAY = ("kernel32.CreateProcessA", "user32.ExitWindowsEx")
TRACE = re.compile(r"^([0-9a-f]+):(Call|Ret)\s+(kernel32\.CreateProcessA|user32\.ExitWindowsEx)\((.*)$", re.I)


class WizardRestart(unittest.TestCase):
    """The wizard with one payload file locked, so its completion page
    offers the restart; Finish with the restart checked."""

    def test_every_grant_started_before_the_restart(self):
        env = Env()
        env.require(env.setup_exe, env.pack, os.path.join(env.doubles, "wizdriver.exe"))
        locked = "$windows\\ZIZIV.exe"
        entries = ENTRIES[:63] + [(locked, filler("ZIZIV"), "")]  # all 64 slots

        def prepare(p):
            prepare.lock = p.lock_file(p.windows_dir + "\\ZIZIV.exe")

        with tempfile.TemporaryDirectory() as tmp:
            pkg = build_package(tmp, entries, resource_text(setupdir="$pf" + SETUPDIR_TAIL, config=None,
                                                            initpwd="0"))
            with TracedWizardRun(self, pkg, prepare, RELAY) as w:
                to_completion(w.d)
                self.assertEqual(w.d("checked RebootCheck"), "1")
                r = w.finish_with_restart()
                prepare.lock.stop()

        calls = []  # (thread, kind, function, rest) of setup.exe's own calls, in order
        for line in r.err.splitlines():
            m = TRACE.match(line)
            if m:
                calls.append((m.group(1), m.group(2), m.group(3).lower(), m.group(4)))
        restart = [i for i, c in enumerate(calls) if c[2] == "user32.exitwindowsex" and c[1] == "Call"]
        self.assertEqual(len(restart), 1, calls[-3:])
        grants = [i for i, c in enumerate(calls) if c[1] == "Call" and "cacls.exe" in c[3]]
        # One grant per written file (the locked one is not written).
        self.assertEqual(len(grants), len(entries) - 1)
        for i in grants:
            thread = calls[i][0]
            ret = next((j for j in range(i + 1, len(calls)) if calls[j][0] == thread and calls[j][1] == "Ret"), None)
            self.assertIsNotNone(ret, calls[i])
            self.assertLess(ret, restart[0], calls[i])


if __name__ == "__main__":
    unittest.main()
