"""Updates over an existing installation that finish the way Windows runs
them, whatever Wine would let pass:

- the continuation replaces a product DLL that another process keeps
  loaded, or a data file that another process maps, by renaming it aside
  and scheduling its deletion at the next restart
  (PendingFileRenameOperations); a file held open without sharing still
  sends it down the restart path;
- a continuation that keeps meeting such a file stops scheduling itself
  after the third in a row; a later installer run counts afresh;
- the stored continuation command stays within the 259 characters Windows
  runs from RunOnce: the folders' short forms when needed, the value error
  when there are none;
- the stub's header says it is terminal-server aware.

Wine runs the RunOnce entries and the pending renames in `wineboot -r`."""

import os
import re
import struct
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from steplog import WORK_LOG, assert_in_order, sections, texts  # noqa: E402

NAME = PRODUCT["name"]
KAOSTRAS = "HKLM\\SOFTWARE\\kaostras"
RUNONCE = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
SESSION_MANAGER = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager"
PENDING = "PendingFileRenameOperations"
SAFEBOOT = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\%s\\kaOstrasService"


def updated_entries(env):
    """The standard package with another OstraR.dll (the copy that needs
    OstraDep.dll) and that library: an update whose DLL differs."""
    dep = os.path.join(env.doubles, "dep")
    entries = [(t, os.path.join(dep, "OstraR.dll") if t == "$setupdir\\OstraR.dll" else src, sw)
               for t, src, sw in standard_entries(env)]
    return entries + [("$setupdir\\OstraDep.dll", os.path.join(dep, "OstraDep.dll"), "")]


def host_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class UpdateChain(unittest.TestCase):

    def setUp(self):
        self.env = Env()
        self.env.require(self.env.setup_exe, self.env.pack, os.path.join(self.env.doubles, "dllholder.exe"))
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name
        self.pkg = build_package(self.tmp, standard_entries(self.env), resource_text())

    def run_ok(self, p, pkg, args="-s", rc=0):
        r = p.run(pkg, args, timeout=300)
        p.settle()
        self.assertFalse(r.crashed, r)
        self.assertEqual(r.rc, rc, r)
        return r

    def restart(self, p):
        boot = p.restart()
        self.assertFalse(boot.timed_out, boot)
        self.assertTrue(p.settle(timeout=180))

    def assert_completed(self, p, setup_dir):
        self.assertIsNone(p.reg(RUNONCE, "dariza"))
        self.assertEqual(p.reg(KAOSTRAS, NAME), setup_dir)
        self.assertEqual(p.service("kaOstrasService")["state"], "RUNNING")

    def test_continuation_renames_a_loaded_dll_aside_and_the_restart_deletes_it(self):
        update = build_package(self.tmp, updated_entries(self.env), resource_text())
        old_dll, new_dll = host_bytes(self.env.double("OstraR.dll")), host_bytes(
            os.path.join(self.env.doubles, "dep", "OstraR.dll"))
        with Prefix(arch=32) as p:
            setup_dir = p.program_files + "\\Filter"
            dll, aside = setup_dir + "\\OstraR.dll", setup_dir + "\\OstraR.dll.old1"
            self.run_ok(p, self.pkg)
            holder = p.hold_library(dll, seconds=600)

            # The first run over the installation writes what it can, as before.
            self.run_ok(p, update)
            self.assertEqual(p.read(dll), old_dll)
            self.assertIn("-reboot", p.reg(RUNONCE, "dariza"))

            # The continuation, with the DLL still loaded by the other process.
            self.restart(p)
            self.assertTrue(holder.running())
            self.assert_completed(p, setup_dir)
            self.assertEqual(p.read(dll), new_dll)
            self.assertEqual(p.read(aside), old_dll)
            self.assertIn("\\??\\" + aside, p.reg(SESSION_MANAGER, PENDING) or [])
            # The permission step loaded the new DLL: only it needs OstraDep.dll.
            self.assertEqual([r["image"].lower() for r in p.recorded("ostradep.dll", "attach")],
                             [(setup_dir + "\\OstraDep.dll").lower()])

            holder.stop()
            self.restart(p)
            self.assertFalse(p.exists(aside))
            self.assertEqual(p.read(dll), new_dll)
            self.assertNotIn("\\??\\" + aside, p.reg(SESSION_MANAGER, PENDING) or [])

    def test_continuation_renames_a_mapped_data_file_aside(self):
        # A program that reads a product file through a mapping: creating the
        # file anew fails with 1224 (ERROR_USER_MAPPED_FILE), not 32.
        data_file = "$setupdir\\sxdomain.dat"
        new_data = b"sxdomain, updated\r\n" * 64
        update = build_package(self.tmp, [(t, new_data if t == data_file else src, sw)
                                          for t, src, sw in standard_entries(self.env)], resource_text())
        with Prefix(arch=32) as p:
            setup_dir = p.program_files + "\\Filter"
            mapped, aside = setup_dir + "\\sxdomain.dat", setup_dir + "\\sxdomain.dat.old1"
            self.run_ok(p, self.pkg)
            old_data = p.read(mapped)
            self.assertNotEqual(old_data, new_data)
            mapper = p.spawn(self.env.double("locker.exe"), ["/map", mapped, "/seconds=600"])
            self.assertEqual(p.wait_recorded("locker.exe", "mapped")[0]["extra"]["path"], mapped)

            self.run_ok(p, update)
            self.assertEqual(p.read(mapped), old_data)
            self.restart(p)
            self.assertTrue(mapper.running())
            self.assert_completed(p, setup_dir)
            self.assertEqual(p.read(mapped), new_data)
            self.assertEqual(p.read(aside), old_data)
            self.assertIn("\\??\\" + aside, p.reg(SESSION_MANAGER, PENDING) or [])
            lines = texts(self, sections(p.read(WORK_LOG))[-1])
            assert_in_order(self, lines, [r"^mode: continuation", re.escape(mapped) + r" in use: renamed to " +
                                          re.escape(aside) + ", deleted at the next restart",
                                          r"^completion path done"])

            mapper.stop()
            self.restart(p)
            self.assertFalse(p.exists(aside))
            self.assertEqual(p.read(mapped), new_data)

    def test_continuation_stops_after_three_in_a_row_and_a_later_run_counts_afresh(self):
        with Prefix(arch=32) as p:
            setup_dir = p.program_files + "\\Filter"
            self.run_ok(p, self.pkg)
            self.run_ok(p, self.pkg)
            # Held open without sharing: it can be neither written nor renamed.
            locked = setup_dir + "\\OstR.exe"
            lock = p.lock_file(locked, seconds=900)
            for n in (1, 2, 3):
                with self.subTest(continuation=n):
                    self.restart(p)
                    self.assertTrue(lock.running())
                    self.assertFalse(p.exists(locked + ".old1"))
                    scheduled = p.reg(RUNONCE, "dariza")
                    if n < 3:
                        self.assertIn("-reboot", scheduled or "")
                    else:
                        self.assertIsNone(scheduled)
            # The last run's state stays: the restart path's removals, no service.
            self.assertIsNone(p.service("kaOstrasService"))
            self.restart(p)
            self.assertIsNone(p.reg(RUNONCE, "dariza"))

            # A later installer run schedules again, and its continuations count from one.
            self.run_ok(p, self.pkg)
            self.restart(p)
            self.assertIn("-reboot", p.reg(RUNONCE, "dariza") or "")
            lock.stop()
            self.restart(p)
            self.assert_completed(p, setup_dir)

    def test_long_installation_folder_gets_a_command_windows_runs(self):
        # Long names: short forms exist. 8.3 names throughout: they are the short forms.
        long_names = "C:\\" + "\\".join("Lantern Guard installation folder %d" % i for i in range(6))
        dos_names = "C:\\" + "\\".join("dir%05d" % i for i in range(24))
        for folder in (long_names, dos_names):
            self.assertGreater(len('"%s\\dariza.exe" -reboot "%s"' % (TEMP_DIR, folder)), 259)
        with Prefix(arch=32) as p:
            self.run_ok(p, self.pkg, ["-s", "path" + long_names])
            self.run_ok(p, self.pkg)
            command = p.reg(RUNONCE, "dariza")
            self.assertLessEqual(len(command), 259, command)
            self.assertTrue(command.startswith('"%s\\dariza.exe" -reboot "' % TEMP_DIR), command)
            self.assertIn("~", command)
            self.restart(p)
            # The continuation completes and records the folder by its long name.
            self.assert_completed(p, long_names)

        with Prefix(arch=32) as p:
            self.run_ok(p, self.pkg, ["-s", "path" + dos_names])
            p.clear_recorded()
            self.run_ok(p, self.pkg, rc=1)
            self.assertIsNone(p.reg(RUNONCE, "dariza"))
            # The command was found not to fit before anything of the
            # installed product was stopped: no COM or service step ran, and
            # the product runs on as it was.
            self.assertEqual([(r["tool"], r["event"]) for r in p.recorded() if r["tool"] != "cacls.exe"], [])
            self.assertEqual(p.service("kaOstrasService")["state"], "RUNNING")
            self.assertIsNotNone(p.service("ostdrv"))
            self.assertEqual(p.reg_values(SAFEBOOT % "Minimal"), {"": "Service"})
            self.assertEqual(p.reg(KAOSTRAS, NAME), dos_names)
            lines = texts(self, sections(p.read(WORK_LOG))[-1])
            found = assert_in_order(self, lines, [r"^restart path", r"continuation command longer than 259 "
                                                  r"characters, also with short paths.*nothing is un-registered",
                                                  r"^error: Failed to set data for 'dariza'", r"^exit code 1$"])
            after = lines[lines.index(found[1]):]
            for line in after:
                self.assertNotRegex(line, r"^service |^COM library|^library ", line)


class StubHeader(unittest.TestCase):

    def test_stub_and_package_are_terminal_server_aware(self):
        env = Env()
        env.require(env.setup_exe, env.pack)
        with tempfile.TemporaryDirectory() as tmp:
            pkg = build_package(tmp, [("$setupdir\\a.txt", b"a", "")], resource_text())
            for path in (env.setup_exe, pkg):
                data = host_bytes(path)
                pe = struct.unpack_from("<I", data, 0x3C)[0]
                dll_characteristics = struct.unpack_from("<H", data, pe + 24 + 70)[0]
                # IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE
                self.assertTrue(dll_characteristics & 0x8000, (path, hex(dll_characteristics)))


if __name__ == "__main__":
    unittest.main()
