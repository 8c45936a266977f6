"""One package on a Windows of another ANSI code page (Wine's page from the
Unix locale). The package's bytes are read in the page it was built for:
a Western (1252) package "Ærø Filter" installs on a Baltic system (1257)
under exactly its names, in the folder, the kaostras record, the uninstall
entry, the program group and its link. A name the system's page cannot
hold (the "ö" of a 1252 package on a Japanese system, the Japanese names
of a 932 package on a Western one) ends the run with exit code 1 (1603
with -msicodes) and an error naming the character and both pages, before
anything is installed: no folder, no record, never a name of other
characters, never a path split at a second byte 0x5C. A payload name that
the system's page holds but whose bytes there outgrow its archive slot is
refused the same way."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from codepage_cases import KAOSTRAS, step_log  # noqa: E402

UNINSTALL = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\uninstall\\"
TO_WIDE, FROM_WIDE = "KERNEL32.MultiByteToWideChar", "KERNEL32.WideCharToMultiByte"
MB_ERR_INVALID_CHARS, WC_NO_BEST_FIT_CHARS = 0x8, 0x400

NORDIC = dict(product="Ærø Filter", payload="Æblegrød.txt", link="Æblegrød")
# フ is 83 74 and 表 95 5C in 932: read in 1252 the name was "ƒtƒBƒ‹ƒ^•",
# and "説明表.txt" split at 表's second byte into a folder and ".txt".
JAPANESE = dict(product="フィルタ表", payload="説明表.txt", link="説明表")


def crossed_package(tmp, env, code_page, product, payload, link, school="2"):
    """A package built from UTF-8 for `code_page` with that product name,
    default folder "$pf\\<product>", payload file and shortcut."""
    entries = standard_entries(env) + [("$setupdir\\" + payload, ("%s\r\n" % payload).encode("utf-8"), "")]
    text = resource_text(name=product, setupdir="$pf\\" + product, school=school,
                         shortcut=["$group\\%s=$setupdir\\%s" % (link, payload)])
    return build_package(tmp, entries, text, encoding="utf-8", extra_args=["--code-page", str(code_page)], env=env)


def log_lines(p):
    """The step log's lines without their time column."""
    return [l.split(None, 1)[1] if l[:1] == " " and len(l.split(None, 1)) == 2 else l
            for l in step_log(p).splitlines()]


def error_line(p):
    return [l for l in log_lines(p) if l.startswith("error: ")]


class CrossedPages(unittest.TestCase):

    def setUp(self):
        self.env = Env()
        self.env.require(self.env.setup_exe, self.env.pack)
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name

    def test_a_western_package_installs_its_names_exactly_on_a_baltic_system(self):
        c = NORDIC
        pkg = crossed_package(self.tmp, self.env, 1252, **c)
        with Prefix(arch=32, code_page=1257) as p:
            self.assertEqual(int(p.info()["acp"]), 1257, "the prefix's ANSI code page")
            r = p.run(pkg, "-s", timeout=300, env=p.trace(TO_WIDE, FROM_WIDE))
            self.assertEqual(r.rc, 0, r)
            p.settle()
            self.assert_exact_conversion(r.err, 1252, 1257)
            folder = p.program_files + "\\" + c["product"]
            self.assertEqual(p.read(folder + "\\" + c["payload"]), ("%s\r\n" % c["payload"]).encode("utf-8"))
            # The names as Wine keeps them on the host (UTF-8): exactly these.
            self.assertIn(c["product"], os.listdir(p.win_to_host(p.program_files)))
            self.assertIn(c["payload"], os.listdir(p.win_to_host(folder)))
            self.assertEqual(p.reg(KAOSTRAS, c["product"]), folder)
            entry = p.reg_values(UNINSTALL + c["product"])
            self.assertIsNotNone(entry, "no uninstall entry named " + c["product"])
            self.assertEqual(entry["DisplayName"], c["product"])
            self.assertEqual(entry["InstallLocation"], folder)
            group = p.common_programs + "\\" + c["product"]
            self.assertIn(c["product"], os.listdir(p.win_to_host(p.common_programs)))
            link = p.link(group + "\\" + c["link"] + ".lnk")
            self.assertIsNotNone(link, "no shortcut in " + group)
            self.assertEqual(link["path"].lower(), (folder + "\\" + c["payload"]).lower())
            self.assertIn("the package was built for ANSI code page 1252, this system's is 1257: its names are "
                          "stored in this system's page", step_log(p))
            self.assertEqual(error_line(p), [])

    def assert_exact_conversion(self, trace, package_page, system_page):
        """Wine gives no look-alike for these characters either way, so what
        the installer asked for is read from the trace: each character read
        in the package's page with invalid bytes refused, and written in the
        system's page without best fit and with the used-default flag asked
        for (the one-character calls are the name conversion's own)."""
        reads = [a for a in relay_calls(trace, TO_WIDE) if a[0] == package_page and a[3] in (1, 2)]
        writes = [a for a in relay_calls(trace, FROM_WIDE) if a[0] == system_page and a[3] == 1]
        self.assertTrue(reads, "no character read in code page %d" % package_page)
        self.assertTrue(writes, "no character written in code page %d" % system_page)
        for a in reads:
            self.assertEqual(a[1], MB_ERR_INVALID_CHARS, a)
        for a in writes:
            self.assertEqual(a[1], WC_NO_BEST_FIT_CHARS, a)
            self.assertEqual(a[6], 0, a)  # the page's own default character
            self.assertNotEqual(a[7], 0, a)  # the used-default flag is read

    def assert_refused(self, p, rc, result, character, package_page, system_page):
        """The run ended before anything was installed, with the error."""
        self.assertFalse(result.crashed, result)
        self.assertEqual(result.rc, rc, result)
        errors = error_line(p)
        self.assertEqual(len(errors), 1, errors)
        if character:
            self.assertIn("holds the character %s" % character, errors[0])
            self.assertIn("the package's ANSI code page %d), which this system's ANSI code page %d does not have"
                          % (package_page, system_page), errors[0])
        else:
            self.assertIn("is longer in this system's ANSI code page than its archive slot holds", errors[0])
        self.assertIn("nothing is installed", errors[0])
        self.assertEqual(log_lines(p)[-1], "exit code %d" % rc)
        self.assertIsNone(p.reg_values(KAOSTRAS))
        self.assertEqual([k for k in p.reg_keys(UNINSTALL[:-1]) or [] if k not in self.uninstall_before], [])
        self.assertEqual(sorted(os.listdir(p.win_to_host(p.program_files))), self.program_files_before)
        self.assertEqual(sorted(os.listdir(p.win_to_host(p.common_programs))), self.programs_before)

    def refused(self, code_page, system_page, c, character):
        """Nothing new in Program Files, the Start menu's programs or the
        registry: no folder or record of the right name, nor of any other."""
        pkg = crossed_package(self.tmp, self.env, code_page, **c)
        for args, rc in ((["-s"], 1), (["-s", "-msicodes"], 1603)):
            with self.subTest(args=args), Prefix(arch=32, code_page=None if system_page == 1252 else system_page) as p:
                self.assertEqual(int(p.info()["acp"]), system_page)
                self.program_files_before = sorted(os.listdir(p.win_to_host(p.program_files)))
                self.programs_before = sorted(os.listdir(p.win_to_host(p.common_programs)))
                self.uninstall_before = p.reg_keys(UNINSTALL[:-1]) or []
                r = p.run(pkg, args, timeout=300)
                p.settle()
                self.assert_refused(p, rc, r, character, code_page, system_page)

    def test_a_western_name_with_a_character_japanese_windows_lacks_is_refused(self):
        # Read in 932 the bytes F6 ("ö") made "Fuchsgl\uE48Bkchen".
        self.refused(1252, 932, dict(product="Fuchsglöckchen", payload="Café notes.txt", link="Café"), "U+00F6")

    def test_a_japanese_package_on_a_western_system_is_refused(self):
        self.refused(932, 1252, JAPANESE, "U+30D5")

    def test_a_payload_name_the_system_cannot_hold_is_refused_before_any_file(self):
        # The product name and the folder are ASCII: only the payload name
        # (its 表 ends in 0x5C) cannot be stored, and no file is written.
        self.refused(932, 1252, dict(product="Filter", payload="説明表.txt", link="Notes"), "U+8AAC")

    def test_a_payload_name_too_long_for_its_slot_in_the_systems_page_is_refused(self):
        # 44 bytes in 1252; "é" is two bytes in 936, so 74 there, more than
        # the 62 its slot holds.
        self.refused(1252, 936, dict(product="Filter", payload="é" * 30 + ".txt", link="Notes"), None)


if __name__ == "__main__":
    unittest.main()
