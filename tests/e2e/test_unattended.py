"""Runs as management agents make them, in 32-bit prefixes: a wizard that
cannot be shown fails (exit code 1) and installs nothing; in a window station
nobody sees (made by the winsta double, as a service's is) no message box
appears and the error goes to the step log, while an interactive silent run
keeps its box; a result file that cannot be made ends the run before any
product file is written; "-msicodes" gives the codes agents read (0, 3010,
1618, 1603; 1602 and 3010 from the wizard) and without it the installer's
own; the global mutex name counts as a second installer; the uninstall
entry is written safely."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from pkgformat import Package, without_digest  # noqa: E402
from steplog import WORK_LOG, assert_in_order, sections, texts  # noqa: E402

NAME = PRODUCT["name"]
SETUPDIR_TAIL = "\\Lantern Agent"
KAOSTRAS = "HKLM\\SOFTWARE\\kaostras"
UNINSTALL = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\uninstall\\" + NAME
RUNONCE = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
GLOBAL_MUTEX = "Global\\" + MUTEX_NAME


def damaged(pkg, tmp):
    """The package with its payload block cut to half in the trailer: it
    does not decode, an error that ends the run once the result file has
    been made. It is put together without the builder's digest, which
    would refuse the package before that."""
    built = without_digest(Package.read(pkg), linked_stub())
    out = os.path.join(tmp, "damaged.exe")
    with open(out, "wb") as f:
        f.write(built.with_field("payload_size", built.trailer.payload_size // 2))
    return out


class Packages:
    @classmethod
    def setUpClass(cls):
        cls.env = Env()
        cls.env.require(cls.env.setup_exe, cls.env.pack, cls.env.double("winsta.exe"))
        cls.tmp = tempfile.TemporaryDirectory()
        cls.entries = standard_entries(cls.env)
        cls.pkg = build_package(cls.tmp.name, cls.entries, resource_text(setupdir="$pf" + SETUPDIR_TAIL))
        cls.bad = damaged(cls.pkg, cls.tmp.name)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def last_section(self, p):
        found = sections(p.read(WORK_LOG))
        self.assertTrue(found, "no step log")
        return texts(self, found[-1])

    def assert_nothing_installed(self, p):
        setup_dir = p.program_files + SETUPDIR_TAIL
        self.assertFalse(p.exists(setup_dir), setup_dir)
        self.assertFalse(p.exists(p.windows_dir + "\\ZIZIV.exe"))
        self.assertIsNone(p.reg(KAOSTRAS, NAME))
        self.assertIsNone(p.service("kaOstrasService"))
        # No program of the product was run, no grant started (the locker holds a mutex for a test).
        self.assertEqual([r for r in p.recorded() if r["tool"] != "locker.exe"], [])


class WithoutADisplay(Packages, unittest.TestCase):
    """No display at all: the wizard's window cannot be made. "/S" is no
    argument of the installer, so it asks for the wizard too."""

    def test_a_wizard_that_cannot_show_fails_and_names_the_switch(self):
        for args, codes, rc in (("", "", 1), ("/S", "", 1), ("/S", " -msicodes", 1603), ("", " -MSICODES", 1603)):
            with self.subTest(args=args + codes), Prefix(arch=32) as p:
                r = p.run(self.pkg, args + codes, timeout=300)
                self.assertFalse(r.crashed, r)
                self.assertEqual(r.rc, rc, r)
                lines = self.last_section(p)
                self.assertTrue([l for l in lines if re.match(
                    r"^wizard window not created: \d+ .*; the wizard cannot be shown, so nothing is installed "
                    r"\(an unattended installation takes -s\)$", l)], lines)
                self.assertEqual(lines[-1], "exit code %d" % rc)
                self.assert_nothing_installed(p)


class InAHiddenWindowStation(Packages, unittest.TestCase):
    """Started by the winsta double into a window station of its own, which
    has no WSF_VISIBLE, with Wine's null display driver, where windows exist
    and a message box would wait for its click."""

    def watched(self, p, mode, command, seconds=120):
        """winsta's lines: {"station": ..., "hidden": ..., "box": [...], "exit": ...}."""
        r = p.run(self.env.double("winsta.exe"), "%s %d %s" % (mode, seconds, command), timeout=seconds + 60)
        self.assertEqual(r.rc, 0, r)
        seen = {"box": []}
        for line in r.out.splitlines():
            key, _, rest = line.partition(" ")
            if key == "box":
                seen["box"].append(rest)
            elif key:
                seen[key] = rest
        return seen

    def test_wine_reports_the_flags_the_installer_reads(self):
        with Prefix(arch=32, graphics="null") as p:
            seen = self.watched(p, "hidden", '"%s" showbox' % p.host_to_win(self.env.double("winsta.exe")), 30)
            self.assertRegex(seen["station"], r"^WinSta0 flags 0x[0-9A-F]+ visible 1$")
            self.assertEqual(seen["hidden"], "DarizaHidden flags 0x0 visible 0")
            # The control: a box on the hidden desktop is seen (and closed).
            self.assertEqual(seen["box"], ["winsta control"])
            self.assertEqual(seen["exit"], "7")

    def test_no_box_for_an_error_the_log_has_it(self):
        for codes, rc in (("", "1"), (" -msicodes", "1603")):
            with self.subTest(codes=codes), Prefix(arch=32, graphics="null") as p:
                seen = self.watched(p, "hidden", '"%s" -s%s' % (p.host_to_win(self.bad), codes))
                self.assertEqual(seen["box"], [])
                self.assertEqual(seen["exit"], rc)
                lines = self.last_section(p)
                assert_in_order(self, lines, [
                    r"^error: ",
                    r"^error box not shown: no one can see this session's windows, its window station "
                    r"DarizaHidden is not the interactive one \(no WSF_VISIBLE\)$",
                    r"^exit code %s$" % rc,
                ])
                self.assert_nothing_installed(p)

    def test_no_wizard_where_no_one_sees_it(self):
        with Prefix(arch=32, graphics="null") as p:
            seen = self.watched(p, "hidden", '"%s" /S' % p.host_to_win(self.pkg))
            self.assertEqual(seen["box"], [])
            self.assertEqual(seen["exit"], "1")
            lines = self.last_section(p)
            self.assertIn("wizard not started: no one can see this session's windows, its window station "
                          "DarizaHidden is not the interactive one (no WSF_VISIBLE); nothing is installed "
                          "(an unattended installation takes -s)", lines)
            self.assert_nothing_installed(p)

    def test_session_zero_of_a_visible_station_shows_nothing(self):
        # Session 0 of Windows 6 and later: an interactive service's WinSta0
        # there keeps WSF_VISIBLE, but no one sees it. Wine runs every
        # process, services included, in session 1 (measured with an
        # interactive service), so it can give no such run; the decision
        # is the native table test (core_session_test).
        with Prefix(arch=32, graphics="null") as p:
            seen = self.watched(p, "visible", '"%s" /S' % p.host_to_win(self.pkg), 60)
            if seen.get("session") != "0":
                self.skipTest("Wine gives no process session 0 (this one: session %s)" % seen.get("session"))
            self.assertRegex(seen["station"], r" visible 1$")
            self.assertEqual(seen["box"], [])
            self.assertEqual(seen["exit"], "1")
            self.assertTrue(any(l.startswith("wizard not started: no one can see this session's windows, it runs in "
                                             "session 0") and l.endswith("(an unattended installation takes -s)")
                                for l in self.last_section(p)), self.last_section(p))
            self.assert_nothing_installed(p)

    def test_an_interactive_silent_run_keeps_its_box(self):
        with Prefix(arch=32, graphics="null") as p:
            seen = self.watched(p, "visible", '"%s" -s' % p.host_to_win(self.bad))
            self.assertEqual(len(seen["box"]), 1, seen)
            self.assertEqual(seen["exit"], "1")
            self.assertFalse([l for l in self.last_section(p) if l.startswith("error box not shown")])


class ResultFileFirst(Packages, unittest.TestCase):

    def test_a_result_file_that_cannot_be_made_installs_nothing(self):
        # (case, the result file, what the prefix holds there beforehand,
        # the error, the switches, the exit code). Wine enforces no access
        # list, and the tests run as root, whom a read-only file does not
        # stop; access is denied the way the host still refuses it: a file
        # made immutable (chattr +i), which Wine reports as error 5.
        cases = [
            ("its folder does not exist", "C:\\nodir\\r.ini", None, 3, "", 1),
            ("access denied", "C:\\out\\denied.ini", "immutable", 5, "", 1),
            ("a file held open without sharing", "C:\\out\\held.ini", "held", 32, "", 1),
            ("a folder", "C:\\out\\folder.ini", "folder", 5, "", 1),
            ("a folder, with -msicodes", "C:\\out\\folder.ini", "folder", 5, " -msicodes", 1603),
        ]
        for what, path, there, error, codes, rc in cases:
            with self.subTest(what), Prefix(arch=32) as p:
                holder = None
                if there == "folder":
                    os.makedirs(p.win_to_host(path))
                elif there:
                    p.write(path, b"an older result\r\n")
                    if there == "immutable":
                        subprocess.run(["chattr", "+i", p.win_to_host(path)], check=True, timeout=60)
                    else:
                        holder = p.lock_file(path)
                try:
                    r = p.run(self.pkg, "-s%s -f2%s" % (codes, path), timeout=300)
                finally:
                    if holder:
                        holder.stop()
                    if there == "immutable":
                        subprocess.run(["chattr", "-i", p.win_to_host(path)], check=True, timeout=60)
                self.assertFalse(r.crashed, r)
                self.assertEqual(r.rc, rc, r)
                p.settle()
                self.assert_nothing_installed(p)
                if there == "folder":
                    self.assertEqual(os.listdir(p.win_to_host(path)), [])
                elif there:
                    self.assertEqual(p.read(path), b"an older result\r\n")
                else:
                    self.assertFalse(p.exists("C:\\nodir"))
                # Not even the payload was decoded: the check comes first.
                lines = self.last_section(p)
                e = re.escape(path)
                assert_in_order(self, lines, [r"^result file %s cannot be made: error %d " % (e, error),
                                              r"^error: Cannot create file %s$" % e, r"^exit code %d$" % rc])
                self.assertFalse([l for l in lines if l.startswith("payload")], lines)

    def test_an_existing_result_file_is_kept_until_its_result(self):
        with Prefix(arch=32) as p:
            p.write("C:\\out\\kept.ini", b"an older result\r\n")
            r = p.run(self.bad, "-s -f2C:\\out\\kept.ini", timeout=300)
            self.assertEqual(r.rc, 1, r)
            self.assertEqual(p.read("C:\\out\\kept.ini"), b"an older result\r\n")
            # A missing one is made empty; the run that fails later leaves it so.
            r = p.run(self.bad, "-s -f2C:\\out\\new.ini", timeout=300)
            self.assertEqual(r.rc, 1, r)
            self.assertEqual(p.read("C:\\out\\new.ini"), b"")
            # And both get their result when a run has one.
            for name in ("kept.ini", "new.ini"):
                r = p.run(self.pkg, "-s -f2C:\\out\\" + name, timeout=300)
                self.assertEqual(r.rc, 0, r)
                self.assertEqual(p.read("C:\\out\\" + name),
                                 b"[ResponseResult]\r\nResultCode=%s\r\n" % (b"0" if name == "kept.ini" else b"-1"))
                p.settle()


class ExitCodes(Packages, unittest.TestCase):
    """The same runs with and without "-msicodes"."""

    def test_each_end_with_and_without_the_switch(self):
        for codes, clean, over, running, bad in (("", 0, 0, 0, 1), (" -msicodes", 0, 3010, 1618, 1603)):
            with self.subTest(codes=codes), Prefix(arch=32) as p:
                r = p.run(self.pkg, "-s" + codes, timeout=300)
                self.assertEqual(r.rc, clean, r)
                p.settle()
                # Over that installation: the restart path.
                r = p.run(self.pkg, "-s" + codes, timeout=300)
                self.assertEqual(r.rc, over, r)
                self.assertIn("-reboot", p.reg(RUNONCE, "dariza"))
                p.settle()
                for name in (MUTEX_NAME, GLOBAL_MUTEX):
                    holder = p.hold_mutex(name)
                    try:
                        r = p.run(self.pkg, "-s" + codes, timeout=300)
                    finally:
                        holder.stop()
                    self.assertEqual(r.rc, running, (name, r))
                r = p.run(self.bad, "-s" + codes, timeout=300)
                self.assertEqual(r.rc, bad, r)

    def test_the_continuation_keeps_its_code(self):
        with Prefix(arch=32) as p:
            p.run(self.pkg, "-s -msicodes", timeout=300)
            p.settle()
            p.run(self.pkg, "-s -msicodes", timeout=300)
            p.settle()
            command = p.reg(RUNONCE, "dariza")
            r = p.run(TEMP_DIR + "\\dariza.exe", cmdline=command, timeout=300)
            self.assertEqual(r.rc, 2, r)


# A list any account may give its mutex: every right for Everyone, none for
# the administrators (the deny entry comes first, so it wins).
SHUTS_OUT_ADMINISTRATORS = "D:P(D;;GA;;;BA)(A;;GA;;;WD)"


class SecondInstaller(Packages, unittest.TestCase):

    def run_beside(self, p, name, sddl=None):
        holder = p.hold_mutex(name, sddl=sddl)
        try:
            return p.run(self.pkg, "-s", timeout=300, env=p.trace("KERNEL32.CreateMutexA", "KERNEL32.CreateMutexW"))
        finally:
            holder.stop()

    def test_the_global_name_ends_it_as_a_second_installer(self):
        with Prefix(arch=32) as p:
            r = self.run_beside(p, GLOBAL_MUTEX)
            self.assertEqual(r.rc, 0, r)
            self.assert_nothing_installed(p)
            # It wrote nothing, not even its log.
            self.assertIsNone(p.read(WORK_LOG))
            # Once the other has ended, both names are free again.
            r = p.run(self.pkg, "-s", timeout=300)
            self.assertEqual(r.rc, 0, r)
            self.assertEqual(p.reg(KAOSTRAS, NAME), p.program_files + SETUPDIR_TAIL)

    def test_a_session_mutex_it_may_not_open_is_another_installer(self):
        # Another account's installer in the same session: its mutex's list
        # keeps this one out, CreateMutex fails with error 5 (Wine checks the
        # lists of kernel objects).
        with Prefix(arch=32) as p:
            r = self.run_beside(p, MUTEX_NAME, SHUTS_OUT_ADMINISTRATORS)
            self.assertFalse(r.crashed, r)
            self.assertEqual(r.rc, 0, r)
            self.assert_nothing_installed(p)
            self.assertIsNone(p.read(WORK_LOG))
            made = [c for c in relay_calls(r.err, "KERNEL32.CreateMutexA") if c[2] == MUTEX_NAME]
            self.assertEqual(len(made), 1, made)

    def test_mutexes_have_their_own_list_and_the_global_name_without_namespaces(self):
        # Wine has no private namespaces (CreatePrivateNamespaceW is not
        # exported), so the installers meet under the global name, as on XP,
        # and a squatter there still ends the run as another installer; the
        # namespace's outcome (the run installs, the squatter noted) is the
        # decision's native test. Here: the fallback, what the run passed
        # and what it logged.
        with Prefix(arch=32) as p:
            r = self.run_beside(p, GLOBAL_MUTEX, SHUTS_OUT_ADMINISTRATORS)
            self.assertEqual(r.rc, 0, r)
            self.assert_nothing_installed(p)
            self.assertIsNone(p.read(WORK_LOG))
            r = p.run(self.pkg, "-s", timeout=300, env=p.trace("KERNEL32.CreateMutexA", "KERNEL32.CreateMutexW"))
            self.assertEqual(r.rc, 0, r)
            self.assertEqual(p.reg(KAOSTRAS, NAME), p.program_files + SETUPDIR_TAIL)
            mine = [c for c in relay_calls(r.err, "KERNEL32.CreateMutexA") if c[2] in (MUTEX_NAME, GLOBAL_MUTEX)]
            self.assertEqual(sorted(c[2] for c in mine), sorted([MUTEX_NAME, GLOBAL_MUTEX]), mine)
            for c in mine:
                # Security attributes of its own, never the default list.
                self.assertNotEqual(c[0], 0, c)
            self.assertIn("installers across sessions: no private namespace (this Windows has no private namespaces); "
                          "Global\\MUTEX_OSTRASETUP instead", p.read(WORK_LOG).decode("cp1252"))


class UninstallEntry(unittest.TestCase):

    def test_quoted_command_version_and_folder(self):
        env = Env()
        env.require(env.setup_exe, env.pack)
        with tempfile.TemporaryDirectory() as tmp, Prefix(arch=32) as p:
            pkg = build_package(tmp, standard_entries(env), resource_text(setupdir="$pf" + SETUPDIR_TAIL, school="2"))
            r = p.run(pkg, "-s", timeout=300)
            self.assertEqual(r.rc, 0, r)
            p.settle()
            setup_dir = p.program_files + SETUPDIR_TAIL
            self.assertIn(" ", setup_dir)
            self.assertEqual(p.reg_values(UNINSTALL), {
                "DisplayName": NAME, "Contact": PRODUCT["publish"], "Publisher": PRODUCT["publish"],
                "UninstallString": '"%s\\uninst.exe"' % setup_dir, "UrlInfoAbout": PRODUCT["url"],
                "DisplayVersion": PRODUCT["ver"], "InstallLocation": setup_dir})
            # Written in that order: the described five, then the two.
            found = sections(p.read(WORK_LOG))
            assert_in_order(self, texts(self, found[-1]), [
                r"^registry value \"%s\" = " % name
                for name in ("DisplayName", "Contact", "Publisher", "UninstallString", "UrlInfoAbout",
                             "DisplayVersion", "InstallLocation")])


if __name__ == "__main__":
    unittest.main()
