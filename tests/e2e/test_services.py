"""Which driver services the installer creates by word size and reported
Windows version, and what it does when the product's service program fails.
Each case is one silent run in its own prefix."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

NAME = PRODUCT["name"]
SAFEBOOT = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\%s\\kaOstrasService"


class ServiceCases(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        class_workspace(cls)
        cls.pkg = build_package(cls.tmp.name, standard_entries(cls.env), resource_text())

    def install(self, p):
        r = p.run(self.pkg, "-s", timeout=300)
        p.settle()
        self.assertFalse(r.crashed, r)
        self.assertEqual(r.rc, 0, r)
        return p.program_files + "\\Filter"

    def test_64_bit_system(self):
        with Prefix(arch=64) as p:
            setup_dir = self.install(p)
            self.assertTrue(setup_dir.endswith("(x86)\\Filter"), setup_dir)
            self.assertIsNone(p.service("ostdrv"))
            for name, image in (("ostFS", "ostfs64.sys"), ("ostNokl", "ostnokl64.sys")):
                with self.subTest(driver=name):
                    s = p.service(name)
                    self.assertIsNotNone(s, name)
                    self.assertEqual((s["type"], s["start"], s["error"], s["group"]), (1, 2, 1, "System Reserved"))
                    self.assertEqual(s["image"], setup_dir + "\\" + image)
            # Records go to the 32-bit view of the registry.
            self.assertEqual(p.reg("HKLM\\SOFTWARE\\kaostras", NAME, view=32), setup_dir)
            self.assertIsNone(p.reg("HKLM\\SOFTWARE\\kaostras", NAME, view=64))
            self.assertEqual(p.service("kaOstrasService")["state"], "RUNNING")
            self.assertEqual(len(p.recorded("icacls.exe", "run")), 5)

    def test_windows_xp_reported(self):
        with Prefix(arch=32, winver="winxp") as p:
            setup_dir = self.install(p)
            self.assertIsNone(p.service("ostNokl"))
            self.assertEqual(p.service("ostdrv")["image"], setup_dir + "\\ostdrv.sys")
            self.assertEqual(p.service("ostFS")["image"], setup_dir + "\\ostfs.sys")
            # No integrity levels before major version 6.
            self.assertEqual(p.recorded("icacls.exe"), [])
            self.assertEqual(p.service("kaOstrasService")["state"], "RUNNING")

    def test_service_program_failing_with_minus_1(self):
        with Prefix(arch=32) as p:
            # The double creates the service, then reports failure.
            p.set_double_config("ostsrv", "exit", -1)
            self.install(p)
            self.assertEqual(len(p.recorded("ostsrv.exe", "install")), 1)
            svc = p.service("kaOstrasService")
            self.assertIsNotNone(svc)
            self.assertEqual(svc["state"], "STOPPED")
            for mode in ("Minimal", "Network"):
                self.assertFalse(p.reg_exists(SAFEBOOT % mode), mode)
            # The notification finds a stopped service and ends.
            self.assertEqual(p.recorded("ostsrv.exe", "control"), [])


if __name__ == "__main__":
    unittest.main()
