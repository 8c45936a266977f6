"""The restart chain: a silent run over an existing installation takes the
restart path and schedules the continuation under RunOnce; a continuation
that meets a locked file schedules itself again; after a restart (Wine runs
the RunOnce entries in `wineboot -r`) the continuation completes the
installation. The installation folder "C:\\Program Files\\Filter" has a
blank, so the round trip through RunOnce also shows it stays one argument."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from steplog import WORK_LOG, assert_in_order, sections, texts  # noqa: E402

RESULT = "C:\\r.ini"
NAME = PRODUCT["name"]
RUNONCE = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
SAFEBOOT = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\%s\\kaOstrasService"
CONTINUATION_EXE = TEMP_DIR + "\\dariza.exe"


class RestartChain(unittest.TestCase):

    def setUp(self):
        self.env = Env()
        self.env.require(self.env.setup_exe, self.env.pack)
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.pkg = build_package(tmp.name, standard_entries(self.env), resource_text())

    def tools(self, p):
        return [(r["tool"], r["event"]) for r in p.recorded() if r["tool"] != "cacls.exe"]

    def assert_restart_path(self, p, setup_dir):
        """What the restart path leaves, whoever ran it."""
        events = self.tools(p)
        self.assertIn(("ostraobj.dll", "DllUnregisterServer"), events)
        # No action of the completion path ran.
        for e in (("update.exe", "run"), ("ostraobj.dll", "DllRegisterServer"), ("ostsrv.exe", "install")):
            self.assertNotIn(e, events)
        self.assertIsNone(p.service("kaOstrasService"))
        for mode in ("Minimal", "Network"):
            self.assertFalse(p.reg_exists(SAFEBOOT % mode), mode)
        self.assertIsNone(p.service("ostdrv"))
        # The other drivers stay on this path.
        self.assertIsNotNone(p.service("ostFS"))
        self.assertEqual(p.reg_values(RUNONCE),
                         {"dariza": '"%s" -reboot "%s"' % (CONTINUATION_EXE, setup_dir)})

    def test_existing_installation_locked_file_and_restart(self):
        with Prefix(arch=32) as p:
            setup_dir = p.program_files + "\\Filter"
            first = p.run(self.pkg, "-s", timeout=300)
            self.assertEqual(first.rc, 0, first)
            p.settle()
            self.assertEqual(p.service("kaOstrasService")["state"], "RUNNING")

            # Over the existing installation: the restart path.
            p.clear_recorded()
            second = p.run(self.pkg, "-s -f2" + RESULT, timeout=300)
            p.settle()
            self.assertFalse(second.crashed, second)
            self.assertEqual(second.rc, 0, second)
            self.assertEqual(p.read(RESULT), b"[ResponseResult]\r\nResultCode=-1\r\n")
            self.assert_restart_path(p, setup_dir)
            # The running service was stopped before it was deleted.
            stops = [r["extra"]["code"] for r in p.recorded("ostsrv.exe", "control")]
            self.assertEqual(stops, ["1"])
            self.assertEqual(len(p.recorded("ostsrv.exe", "stopped")), 1)

            # Windows removes a RunOnce value before it runs it; here the
            # continuation is started by hand while a payload file is held.
            command = p.reg(RUNONCE, "dariza")
            self.assertTrue(p.reg_delete(RUNONCE, "dariza"))
            os.remove(p.win_to_host(RESULT))
            p.clear_recorded()
            with p.lock_file(setup_dir + "\\OstR.exe"):
                locked = p.run(CONTINUATION_EXE, cmdline=command, timeout=300)
                p.settle()
            self.assertFalse(locked.crashed, locked)
            self.assertEqual(locked.rc, 2, locked)
            self.assert_restart_path(p, setup_dir)
            self.assertFalse(p.exists(RESULT))

            # The restart runs the stored continuation, which completes.
            command = p.reg(RUNONCE, "dariza")
            p.clear_recorded()
            boot = p.restart()
            self.assertFalse(boot.timed_out, boot)
            p.settle()
            self.assertEqual(p.reg_values(RUNONCE), {})
            events = self.tools(p)
            for e in (("update.exe", "run"), ("ostraobj.dll", "DllRegisterServer"), ("ostsrv.exe", "install")):
                self.assertIn(e, events)
            update = p.recorded("update.exe", "run")[0]
            self.assertEqual(update["cmdline"], '"%s\\update.exe" -C' % setup_dir)
            register = p.recorded("ostraobj.dll", "DllRegisterServer")[0]
            self.assertEqual(register["cmdline"], command)
            self.assertEqual(p.service("ostdrv")["image"], setup_dir + "\\ostdrv.sys")
            self.assertEqual(p.service("kaOstrasService")["state"], "RUNNING")
            self.assertEqual([r["extra"]["code"] for r in p.recorded("ostsrv.exe", "control")], ["134"])
            for mode in ("Minimal", "Network"):
                self.assertEqual(p.reg_values(SAFEBOOT % mode), {"": "Service"})
            self.assertEqual(p.reg("HKLM\\SOFTWARE\\kaostras", NAME), setup_dir)
            # A continuation run writes no result file.
            self.assertFalse(p.exists(RESULT))

    def test_a_runonce_key_that_does_not_open_removes_nothing(self):
        """The continuation is stored first: when the RunOnce key cannot be
        had, the run ends with the registry failure before anything of the
        installed product is un-registered or removed. Wine enforces no
        access list; a key made a link to a key that cannot be created is
        one that Wine refuses to open or create, as an access list would."""
        with Prefix(arch=32) as p:
            setup_dir = p.program_files + "\\Filter"
            first = p.run(self.pkg, "-s", timeout=300)
            self.assertEqual(first.rc, 0, first)
            p.settle()
            self.assertEqual(p.service("kaOstrasService")["state"], "RUNNING")
            safeboot = {mode: p.reg_values(SAFEBOOT % mode) for mode in ("Minimal", "Network")}

            self.assertTrue(p.reg_delete(RUNONCE))
            p.reg_special("HKLM\\SOFTWARE\\DarizaTestVolatile", "volatile")
            # A non-volatile key cannot be made under a volatile one.
            p.reg_special(RUNONCE, "\\Registry\\Machine\\Software\\DarizaTestVolatile\\RunOnce")
            self.assertEqual(p.probe("regset", "32", RUNONCE, "x", "sz", "y"), ["error"])

            p.clear_recorded()
            second = p.run(self.pkg, "-s -f2" + RESULT, timeout=300)
            p.settle()
            self.assertFalse(second.crashed, second)
            self.assertEqual(second.rc, 1, second)
            events = self.tools(p)
            self.assertNotIn(("ostraobj.dll", "DllUnregisterServer"), events)
            self.assertEqual(p.recorded("ostsrv.exe", "control"), [])
            self.assertEqual(p.service("kaOstrasService")["state"], "RUNNING")
            self.assertIsNotNone(p.service("ostdrv"))
            for mode in ("Minimal", "Network"):
                self.assertEqual(p.reg_values(SAFEBOOT % mode), safeboot[mode], mode)
            self.assertIsNone(p.reg(RUNONCE, "dariza"))
            lines = texts(self, sections(p.read(WORK_LOG))[-1])
            assert_in_order(self, lines, [
                r"^restart path",
                r"^registry key HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce: not opened, result ",
                r"^no continuation scheduled: the RunOnce key did not open; nothing is un-registered or removed$",
                r"^error: Failed to set data for 'dariza'$",
                r"^exit code 1$",
            ])
            self.assertFalse([l for l in lines if l.startswith(("COM library", "service kaOstrasService",
                                                                  "service ostdrv"))], lines)


if __name__ == "__main__":
    unittest.main()
