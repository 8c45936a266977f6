"""Windows-1252 from UTF-8: a project written in UTF-8 for the default code
page installs "Café notes.txt" and the product "Fuchsglöckchen" under
exactly those names (not "CafÃ©"); a character the code page lacks is
refused by `build` with its line, and nothing is written. A package of
ASCII texts built for another code page installs on this Windows-1252
system all the same, and the step log says that the pages differ."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from codepage_cases import KAOSTRAS, step_log  # noqa: E402

NAME = "Fuchsglöckchen"
NOTES = "$setupdir\\Café notes.txt"


class WesternFromUtf8(unittest.TestCase):

    def setUp(self):
        self.env = Env()
        self.env.require(self.env.setup_exe, self.env.pack)
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name

    def test_names_install_as_written(self):
        entries = standard_entries(self.env) + [(NOTES, "Notizen über Glöckchen\r\n".encode("utf-8"), "")]
        pkg = build_package(self.tmp, entries, resource_text(name=NAME, setupdir="$pf\\Glöckchen"),
                            encoding="utf-8")
        with Prefix(arch=32) as p:
            r = p.run(pkg, "-s", timeout=300)
            self.assertEqual(r.rc, 0, r)
            p.settle()
            folder = p.program_files + "\\Glöckchen"
            self.assertEqual(p.read(folder + "\\Café notes.txt"), "Notizen über Glöckchen\r\n".encode("utf-8"))
            self.assertEqual(sorted(n for n in os.listdir(p.win_to_host(folder)) if n.startswith("Caf")),
                             ["Café notes.txt"])
            self.assertEqual(p.reg(KAOSTRAS, NAME), folder)
            self.assertIn("ANSI code page 1252, the one the package was built for", step_log(p))

    def test_a_character_outside_the_code_page_is_refused(self):
        out = os.path.join(self.tmp, "out.exe")
        with self.assertRaises(PackError) as e:
            build_package(self.tmp, standard_entries(self.env), resource_text(name="Fuchsglöckchen ☃"),
                          encoding="utf-8", output=out)
        text = str(e.exception)
        self.assertRegex(text, r"resource\.txt:\d+: U\+2603 '☃' is not a character of code page 1252")
        self.assertFalse(os.path.exists(out))
        self.assertEqual([n for n in os.listdir(os.path.dirname(out)) if n.startswith("out.exe")], [])

    def test_an_ascii_package_for_another_code_page_installs_here(self):
        pkg = build_package(self.tmp, standard_entries(self.env), resource_text(), extra_args=["--code-page", "932"])
        listing = subprocess.run([self.env.pack, "list", pkg], capture_output=True, text=True, timeout=60)
        self.assertIn("names and texts: code page 932 (Japanese), recorded", listing.stdout)
        with Prefix(arch=32) as p:
            r = p.run(pkg, "-s", timeout=300)
            self.assertEqual(r.rc, 0, r)
            p.settle()
            self.assertEqual(p.reg(KAOSTRAS, PRODUCT["name"]), p.program_files + "\\Filter")
            self.assertIn("the package was built for ANSI code page 932, this system's is 1252", step_log(p))


class LeadBytesOfTheSystem(unittest.TestCase):
    """The lead bytes the rules walk (core/CodePage, its unit test) are
    those GetCPInfo reports for every code page a package can be built for."""

    EXPECTED = {874: "", 932: "81-9F E0-FC", 936: "81-FE", 949: "81-FE", 950: "81-FE",
                **{n: "" for n in range(1250, 1259)}}

    def test_get_cp_info(self):
        env = Env()
        env.require(os.path.join(env.doubles, "probe.exe"))
        with Prefix(arch=32, recorders=False) as p:
            for page, lead in self.EXPECTED.items():
                with self.subTest(page=page):
                    lines = p.probe("cpinfo", str(page))
                    self.assertEqual(lines[0], "ok")
                    fields = p._fields(lines[1:])
                    self.assertEqual(fields["lead"], lead)
                    self.assertEqual(fields["max"], "2" if lead else "1")


if __name__ == "__main__":
    unittest.main()
