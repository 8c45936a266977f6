"""The product's registry records with the uninstall entry ("school" "2"),
the access entry on its open key, and a configuration command that writes
its placeholder in capitals."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

NAME = PRODUCT["name"]
GUID = "{0E7A4C2B-93D1-4F6E-A8B5-3C2D1E0F9A87}"
OPEN_KEY = "HKLM\\SOFTWARE\\OstraWatch"

KEY_READ, KEY_WRITE, DELETE = 0x20019, 0x20006, 0x10000
WRITE_DAC, WRITE_OWNER = 0x40000, 0x80000
CONTAINER_INHERIT_ACE, INHERIT_ONLY_ACE = 0x2, 0x8


class RecordsWithUninstallEntry(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        env = class_workspace(cls)
        text = resource_text(school="2", guid=GUID, config='"$SETUPDIR\\update.exe" -C')
        pkg = build_package(cls.tmp.name, standard_entries(env), text)
        cls.p = class_prefix(cls, arch=32)
        cls.result = cls.p.run(pkg, "-s", timeout=300)
        cls.p.settle()
        cls.setup_dir = cls.p.program_files + "\\Filter"

    def test_exit_code(self):
        self.assertFalse(self.result.crashed, self.result)
        self.assertEqual(self.result.rc, 0, self.result)

    def test_installation_records(self):
        self.assertEqual(self.p.reg_values("HKLM\\SOFTWARE\\kaostras"), {NAME: self.setup_dir})
        self.assertEqual(self.p.reg_values("HKLM\\SOFTWARE\\kaostras\\" + NAME), {"puid": GUID})

    def test_uninstall_entry(self):
        key = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\uninstall\\" + NAME
        self.assertEqual(self.p.reg_values(key), {
            "DisplayName": NAME,
            "Contact": PRODUCT["publish"],
            "Publisher": PRODUCT["publish"],
            # Quoted, so a folder with blanks is not searched through its prefixes.
            "UninstallString": '"%s\\uninst.exe"' % self.setup_dir,
            "UrlInfoAbout": PRODUCT["url"],
            "DisplayVersion": PRODUCT["ver"],
            "InstallLocation": self.setup_dir,
        })

    def test_open_key_access_for_everyone(self):
        acl = self.p.acl(OPEN_KEY, types=True)
        self.assertIsNotNone(acl, "null DACL")
        everyone = [(mask, flags) for kind, who, mask, flags in acl if kind == "allow" and who == "Everyone"]
        self.assertEqual(len(everyone), 1, acl)
        mask, flags = everyone[0]
        # Read, write and delete, never the permissions or the owner.
        self.assertEqual(mask, KEY_READ | KEY_WRITE | DELETE, hex(mask))
        self.assertEqual(mask & (WRITE_DAC | WRITE_OWNER), 0)
        # On the key itself and inherited by its subkeys.
        self.assertTrue(flags & CONTAINER_INHERIT_ACE, hex(flags))
        self.assertFalse(flags & INHERIT_ONLY_ACE, hex(flags))
        # Merged: the administrators keep their own entry.
        self.assertTrue(any(who == "BUILTIN\\Administrators" for _, who, _, _ in acl), acl)

    def test_config_placeholder_in_capitals(self):
        runs = self.p.recorded("update.exe", "run")
        self.assertEqual([r["cmdline"] for r in runs], ['"%s\\update.exe" -C' % self.setup_dir])


if __name__ == "__main__":
    unittest.main()
