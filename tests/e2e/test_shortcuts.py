"""Ordinary shortcuts (the "[shortcut]" section without its "assist" line),
read back through the shell's link interface, and a second installation
that must leave every existing link file as it was."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

NAME = PRODUCT["name"]
ORDINARY = [line for line in SHORTCUTS if not line.lower().startswith("assist=")]


class OrdinaryShortcuts(unittest.TestCase):

    def test_links_and_a_second_run(self):
        env = Env()
        env.require(env.setup_exe, env.pack)
        with tempfile.TemporaryDirectory() as tmp, Prefix(arch=32) as p:
            pkg = build_package(tmp, standard_entries(env), resource_text(shortcut=ORDINARY))
            first = p.run(pkg, "-s", timeout=300)
            self.assertEqual(first.rc, 0, first)
            p.settle()
            setup_dir = p.program_files + "\\Filter"
            group = p.common_programs + "\\" + NAME
            expected = {"Help": "help.chm", "Review URL Log": "logview.exe", NAME + " Setings": "OstSetu1.exe",
                        "Run " + NAME: "OstraSvr.exe", "Uninstall " + NAME: "uninst.exe"}
            files = sorted(os.listdir(p.win_to_host(group)))
            self.assertEqual(files, sorted(n + ".lnk" for n in expected))
            for name, target in expected.items():
                with self.subTest(link=name):
                    link = p.link(group + "\\" + name + ".lnk")
                    self.assertEqual(link["path"].lower(), (setup_dir + "\\" + target).lower())
                    self.assertEqual((link["args"], link["icon"]), ("", 0))
                    self.assertEqual(link["iconpath"].lower(), link["path"].lower())

            # Forget the installation and stop the product's service (its
            # program file would be held), so the second run takes the
            # completion path again and meets the links it made.
            before = {}
            for f in files:
                st = os.stat(os.path.join(p.win_to_host(group), f))
                with open(os.path.join(p.win_to_host(group), f), "rb") as h:
                    before[f] = (h.read(), st.st_mtime_ns, st.st_ino)
            self.assertTrue(p.reg_delete("HKLM\\SOFTWARE\\kaostras"))
            p.probe("control", "kaOstrasService", "1")
            p.wait_recorded("ostsrv.exe", "stopped")
            self.assertTrue(p.settle())
            p.clear_recorded()
            second = p.run(pkg, "-s", timeout=300)
            self.assertEqual(second.rc, 0, second)
            p.settle()
            self.assertEqual(len(p.recorded("update.exe", "run")), 1)  # the completion path ran
            after = {}
            for f in sorted(os.listdir(p.win_to_host(group))):
                st = os.stat(os.path.join(p.win_to_host(group), f))
                with open(os.path.join(p.win_to_host(group), f), "rb") as h:
                    after[f] = (h.read(), st.st_mtime_ns, st.st_ino)
            self.assertEqual(after, before)


if __name__ == "__main__":
    unittest.main()
