#!/usr/bin/env python3
"""The floor-plan check itself: the real trees pass, and an include planted
upward, sideways or into a room the builder may not use fails it, named."""
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


class FloorPlan(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="layers-")
        self.addCleanup(shutil.rmtree, self.tmp)
        keep = shutil.ignore_patterns("*.py", "*.ico", "*.rc", "*.manifest", "*.txt", "*.lst", "*.project", "template")
        self.src = shutil.copytree(os.path.join(ROOT, "src"), os.path.join(self.tmp, "src"), ignore=keep)
        self.pack = shutil.copytree(os.path.join(ROOT, "tools", "pack"), os.path.join(self.tmp, "pack"), ignore=keep)

    def plant(self, tree, rel, include):
        with open(os.path.join(tree, rel), "a", encoding="utf-8") as f:
            f.write('\n#include "%s"\n' % include)

    def test_the_real_trees_pass(self):
        self.assertEqual(check_layers.violations(self.src), [])
        self.assertEqual(check_layers.violations(self.pack), [])

    def test_planted_includes_fail_named(self):
        cases = [
            # tree, file, include, what the message says
            ("src", "core/Text.h", "wizard/SetupForm.h", "core includes #include \"wizard/SetupForm.h\", which is not below it"),
            ("src", "ui/Component.h", "context/InstallContext.h", "ui includes #include \"context/InstallContext.h\", which is not below it"),
            ("pack", "host/FileIo.h", "cli/Cli.h", "host includes #include \"cli/Cli.h\", which is not below it"),
            ("pack", "pe/PeImage.h", "package/Inspect.h", "pe includes #include \"package/Inspect.h\", which is not below it"),
            ("pack", "sign/Signer.h", "starter/Starter.h", "sign includes #include \"starter/Starter.h\", which is not below it"),
            ("pack", "package/Inspect.h", "install/Registry.h", "the builder uses only src/core and src/win"),
        ]
        for which, rel, include, message in cases:
            with self.subTest(file=rel, include=include):
                self.setUp()  # a fresh copy of both trees for each case
                tree = self.src if which == "src" else self.pack
                self.plant(tree, rel, include)
                found = check_layers.violations(tree)
                self.assertEqual(len(found), 1, found)
                self.assertIn(os.path.basename(rel), found[0])
                self.assertIn(message, found[0])

    def test_an_unknown_room_fails(self):
        os.mkdir(os.path.join(self.pack, "gadgets"))
        found = check_layers.violations(self.pack)
        self.assertTrue(any("pack/gadgets: a room the floor plan does not know" in v for v in found), found)


if __name__ == "__main__":
    unittest.main()
