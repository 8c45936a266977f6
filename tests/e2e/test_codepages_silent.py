"""Silent installations of packages built from UTF-8 for the double-byte
ANSI code pages, each under Wine in its locale (Japanese 932, Simplified
Chinese 936, Korean 949, Traditional Chinese 950): into a folder whose
characters end in 0x5C and 0x7C (at the end, in the middle, before a
separator), with the product name, default folder, shortcut and payload
name in that page. Every file lands in that folder, the registry records
hold exactly it, the shortcut resolves; a second run over the installation
takes the restart path, and the continuation after `wineboot -r` completes
in the same folder."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from codepage_cases import (CONTINUATION_EXE, PAGES, RUNONCE, assert_installed, cjk_package,  # noqa: E402
                            second_bytes, step_log)


class DoubleBytePages(unittest.TestCase):

    def install_and_continue(self, code_page):
        env = Env()
        env.require(env.setup_exe, env.pack)
        c = PAGES[code_page]
        folder = c["folder"]
        if code_page != 949:
            # The folder really holds what it is meant to: both second bytes.
            self.assertLessEqual({0x5C, 0x7C}, set(second_bytes(code_page, folder)))
        with tempfile.TemporaryDirectory() as tmp, Prefix(arch=32, code_page=code_page) as p:
            pkg = cjk_package(tmp, code_page, env)
            self.assertEqual(int(p.info()["acp"]), code_page, "the prefix's ANSI code page")

            first = p.run(pkg, ["-s", "path" + folder], timeout=300)
            self.assertEqual(first.rc, 0, first)
            p.settle()
            assert_installed(self, p, code_page, folder)
            self.assertIn("ANSI code page %d, the one the package was built for" % code_page, step_log(p))
            # The default folder, as the package names it, is not used.
            self.assertFalse(p.exists(p.program_files + "\\" + c["default"]))

            # Over the existing installation: the restart path, then the
            # continuation in the same folder.
            p.clear_recorded()
            second = p.run(pkg, "-s", timeout=300)
            self.assertEqual(second.rc, 0, second)
            p.settle()
            self.assertEqual(p.reg_values(RUNONCE), {"dariza": '"%s" -reboot "%s"' % (CONTINUATION_EXE, folder)})
            self.assertIn(("ostraobj.dll", "DllUnregisterServer"), [(r["tool"], r["event"]) for r in p.recorded()])
            p.clear_recorded()
            restart = p.restart()
            self.assertFalse(restart.timed_out)
            p.settle()
            self.assertEqual(p.reg_values(RUNONCE) or {}, {})
            self.assertEqual(len(p.recorded("update.exe", "run")), 1, "the continuation took the completion path")
            assert_installed(self, p, code_page, folder)
            self.assertIn("installation folder from the continuation command: " + folder, step_log(p))

    def test_japanese_932(self):
        self.install_and_continue(932)

    def test_simplified_chinese_936(self):
        self.install_and_continue(936)

    def test_korean_949(self):
        self.install_and_continue(949)

    def test_traditional_chinese_950(self):
        self.install_and_continue(950)


if __name__ == "__main__":
    unittest.main()
