"""The step log under Wine: a silent run's section lists every payload entry
and every system action in order with Windows' answer; a held file is
logged as skipped with error 32 before the restart path; a run with "-log"
writes the same section to that file, and its continuation after a restart
(`wineboot -r`) appends its own, where the second creation of a driver
service shows 1073; a run that is killed leaves its log up to that point;
the working folder's log keeps its last ten sections; on Windows 8.1 and 10
the installer is told 6.2 and every version-6 step runs."""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from pkgformat import TRAILER_FROM_END  # noqa: E402
from steplog import (WORK_LOG, StandardPackageTest, assert_in_order, raw_sections, sections,  # noqa: E402
                     started_commands, texts)

NAME = PRODUCT["name"]
RESULT = "C:\\r.ini"
RUNONCE = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
E = re.escape


class StepLogTest(StandardPackageTest):

    def only_section(self, p):
        secs = sections(p.read(WORK_LOG))
        self.assertEqual(len(secs), 1, secs)
        return texts(self, secs[0])


class SilentRun(StepLogTest):

    def test_every_entry_and_action_in_order_with_results(self):
        with Prefix(arch=32, winver="win7") as p:
            setup_dir = p.program_files + "\\Filter"
            r = p.run(self.pkg, "-s -f2" + RESULT, timeout=300)
            p.settle()
            self.assertEqual(r.rc, 0, r)
            lines = self.only_section(p)

            start = assert_in_order(self, lines, [
                r"^installer .*setup\.exe, %d bytes$" % os.path.getsize(self.pkg),
                r"^Windows version reported to the installer: 6\.1 build \d+.*, 32-bit Windows$",
                r"^mode: silent$",
                r"^command line: .*setup\.exe -s -f2C:\\r\.ini$",
                r"^Windows folder C:\\windows, Program Files C:\\Program Files$",
                r"^working folder C:\\windows\\temp\\dariza$",
                r"^package: trailer %d bytes before the end; payload at \d+, \d+ bytes, unpacked \d+ bytes"
                % TRAILER_FROM_END,
                r"^resource library bound: product \"%s\"" % NAME,
                r"^installation folder \(default, from \"setupdir\"\): %s$" % E(setup_dir),
                r"^existing installation: none",
                r"^payload: decoded after \d+ ms",
                r"^payload archive: %d entries$" % len(self.entries),
            ])
            # Before anything else, the library search is narrowed to the
            # system folder; the installer's own line follows it.
            self.assertEqual(lines[:2], ["DLL search: the system folder only", start[0]])

            # Every entry, in archive order, with its size.
            assert_in_order(self, lines, [r"^file %s: written, %d bytes$" % (E(path), size)
                                          for path, size in self.targets(setup_dir, p.windows_dir)])

            # The system actions of the completion path, in their order.
            links = p.common_programs + "\\" + NAME
            assert_in_order(self, lines, [
                r"^result file C:\\r\.ini written: \[ResponseResult\] ResultCode=0$",
                r"^completion path",
                r"^command started, process \d+: \"%s\\update\.exe\" -C$" % E(setup_dir),
                r"^command ended, exit code 0: \"%s\\update\.exe\" -C$" % E(setup_dir),
                r"^program group folder %s: created$" % E(links),
                r"^shortcut %s\\Help\.lnk -> ZIZIV\.exe 2 \(icon 2\): save, result 0\b" % E(links),
                r"^shortcut %s\\Uninstall %s\.lnk -> ZIZIV\.exe 1 \(icon 1\): save, result 0\b" % (E(links), NAME),
                r"^registry key HKLM\\SOFTWARE\\kaostras: created$",
                r"^registry value \"%s\" = \"%s\", result 0\b" % (NAME, E(setup_dir)),
                r"^registry value \"puid\" = \"\", result 0\b",
                r"^registry key MACHINE\\SOFTWARE\\OstraWatch: access for Everyone .*result 0\b",
                r"^service ostdrv: create \(kernel driver.*ostdrv\.sys\), result 0\b",
                # Wine starts no file that is not a real driver: the answer is logged, the run goes on.
                r"^service ostdrv: start, result 1114\b",
                r"^driver ostdrv: created but not started, error 1114$",
                r"^service ostFS: create .*ostfs\.sys\), result 0\b",
                r"^service ostNokl: create .*ostnokl\.sys\), result 0\b",
                r"^COM library %s\\OstraObj\.dll: DllRegisterServer, result 0\b" % E(setup_dir),
                r"^library %s\\OstraR\.dll: loaded and freed$" % E(setup_dir),
                r"^current folder %s: set, result 0\b" % E(setup_dir),
                r"^command ended, exit code 0: \"%s\\ostsrv\.exe\" /install /silent$" % E(setup_dir),
                r"^service kaOstrasService: start, result 0\b",
                r"^registry key HKLM\\SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Minimal\\kaOstrasService: created",
                r"^registry value \(default\) = \"Service\", result 0\b",
                r"^registry key HKLM\\SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Network\\kaOstrasService: created",
                r"^service kaOstrasService: control 134, result 0\b.*state RUNNING$",
                r"^exit code 0$",
            ])
            self.assertEqual(lines[-1], "exit code 0")

            # The grants and integrity commands that follow the product
            # library are started by the installer's worker thread, in the
            # order asked for, and logged as they start: after they were
            # asked for, beside the steps that come next.
            asked = next(i for i, l in enumerate(lines) if re.match(r"^library .*\\OstraR\.dll: loaded", l))
            assert_in_order(self, lines[asked:], [
                r"^installation folder %s: no grant, so no user can place a file in it" % E(setup_dir),
                r"^data file %s\\commend\.ini: made empty; change access for Everyone$" % E(setup_dir),
                r"^command started, process \d+: .*cacls\.exe\" \"%s\\commend\.ini\" /g" % E(setup_dir),
                r"^command started, process \d+: .*cacls\.exe\" \"C:\\windows\\Retafte\.bmp\"",
                r"^command started, process \d+: .*Icacls\.exe\" \"%s\\commend\.ini\"" % E(setup_dir),
                r"^command started, process \d+: .*Icacls\.exe\" \"%s\\ostrah\.ini\"" % E(setup_dir),
                r"^exit code 0$",
            ])

            # Every program the doubles saw started is logged under its own
            # process id with the command line it got, and nothing more.
            seen = {r["pid"]: r["cmdline"] for r in p.recorded()
                    if r["tool"] in ("cacls.exe", "icacls.exe", "update.exe") and r["event"] == "run"
                    or r["tool"] == "ostsrv.exe" and r["event"] == "install"}
            # A grant for each payload file but the program images (the
            # doubles), for two data files and two password files; five
            # integrity levels; the configuration command and the service's.
            images = [e for e in self.entries if not isinstance(e[1], (bytes, bytearray))]
            self.assertEqual(len(seen), len(self.entries) - len(images) + 4 + 5 + 2)
            self.assertEqual({int(k): v for k, v in seen.items()}, started_commands(lines))

    def test_killed_run_leaves_its_log_up_to_that_point(self):
        with Prefix(arch=32) as p:
            p.set_double_config("update", "sleep_ms", 60000)
            setup = p.spawn(self.pkg, ["-s"])
            p.wait_recorded("update.exe", "run", timeout=240)
            # The installer now waits for the command: its line is on disk
            # while the installer still runs.
            started = r"^command started, process \d+: \".*\\update\.exe\" -C$"
            deadline = time.monotonic() + 30
            while not any(re.match(started, l) for l in self.only_section(p)):
                self.assertLess(time.monotonic(), deadline, "the command's line did not reach the log")
                time.sleep(0.2)
            self.assertTrue(setup.running())
            p.kill_all()
            setup.wait(timeout=30)
            lines = self.only_section(p)
            # After the command's line only the worker thread may still have
            # logged, the starts of the per-file grants it had not yet made.
            at = max(i for i, l in enumerate(lines) if re.match(started, l))
            grant = r"^command started, process \d+: \".*\\cacls\.exe\" "
            self.assertTrue(all(re.match(grant, l) for l in lines[at + 1:]), lines[at:])
            written = [l for l in lines if re.match(r"^file .*: written, \d+ bytes$", l)]
            self.assertEqual(len(written), len(self.entries))


class LaterWindows(StepLogTest):

    def test_windows_8_1_and_10_are_reported_as_8_and_the_version_6_steps_run(self):
        # Wine follows Windows here: a program whose manifest does not
        # declare 8.1 or 10 is told 6.2 by GetVersionEx.
        for winver in ("win81", "win10"):
            with self.subTest(winver=winver), Prefix(arch=32, winver=winver) as p:
                setup_dir = p.program_files + "\\Filter"
                r = p.run(self.pkg, "-s -f2" + RESULT, timeout=300)
                p.settle()
                self.assertEqual(r.rc, 0, r)
                lines = self.only_section(p)
                assert_in_order(self, lines, [
                    r"^Windows version reported to the installer: 6\.2 build \d+.*, 32-bit Windows$",
                    r"^service ostNokl: create .*ostnokl\.sys\), result 0\b",
                    r"^command started, process \d+: .*Icacls\.exe\" \"%s\\commend\.ini\" /SetIntegrityLevel Level:L$"
                    % E(setup_dir),
                    r"^exit code 0$",
                ])
                self.assertEqual(p.service("ostNokl")["image"], setup_dir + "\\ostnokl.sys")
                self.assertEqual(len(p.recorded("icacls.exe", "run")), 5)

        # The control: Wine reads the section, so the same stub declaring
        # Windows 10 in place of 8 would be told 10.0 and lose ostNokl.
        with open(self.env.setup_exe, "rb") as f:
            stub = f.read()
        win8, win10 = b"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", b"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
        self.assertEqual(stub.count(win8), 1)
        work = tempfile.mkdtemp(dir=self.env.build)
        self.addCleanup(shutil.rmtree, work, True)
        declared = os.path.join(work, "declared10.exe")
        with open(declared, "wb") as f:
            f.write(stub.replace(win8, win10))
        pkg = build_package(work, self.entries, resource_text(), stub=declared,
                            output=os.path.join(work, "out", "setup.exe"))
        with Prefix(arch=32, winver="win10") as p:
            r = p.run(pkg, "-s -f2" + RESULT, timeout=300)
            p.settle()
            self.assertEqual(r.rc, 0, r)
            lines = self.only_section(p)
            assert_in_order(self, lines, [r"^Windows version reported to the installer: 10\.0 build \d+"])
            self.assertIsNone(p.service("ostNokl"))


class KeptSections(StepLogTest):

    def test_working_log_keeps_the_last_ten_sections(self):
        older = [("==== setup run 2025-01-%02d 10:00:00 (local time), process %d ====\r\n"
                  "      0  installer C:\\old\\setup.exe, 1 bytes\r\n"
                  "     10  exit code 0\r\n" % (i, 100 + i)).encode("cp1252") for i in range(1, 13)]
        with Prefix(arch=32) as p:
            p.make_working_folder()
            # A damaged start and a run killed in its last line, as a log may hold.
            p.write(WORK_LOG, b"garbage\r\n" + b"".join(older) + b"     20  file C:\\half")
            r = p.run(self.pkg, "-s", timeout=300)
            self.assertEqual(r.rc, 0, r)
            p.settle()
            kept = raw_sections(p.read(WORK_LOG))
            self.assertEqual(len(kept), 10)
            self.assertEqual(kept[:8], older[3:11])
            self.assertEqual(kept[8], older[11] + b"     20  file C:\\half\r\n")
            self.assertEqual(texts(self, sections(kept[9])[0])[-1], "exit code 0")


class HeldFile(StepLogTest):

    def test_skipped_with_error_32_then_the_restart_path(self):
        with Prefix(arch=32) as p:
            setup_dir = p.program_files + "\\Filter"
            os.makedirs(p.win_to_host(setup_dir), exist_ok=True)
            with p.lock_file(setup_dir + "\\OstR.exe"):
                r = p.run(self.pkg, "-s -f2" + RESULT, timeout=300)
                p.settle()
            self.assertEqual(r.rc, 0, r)
            lines = self.only_section(p)
            command = '"%s\\dariza.exe" -reboot "%s"' % (TEMP_DIR, setup_dir)
            self.assertEqual(p.reg(RUNONCE, "dariza"), command)

            held = setup_dir + "\\OstR.exe"
            expected = []
            for path, size in self.targets(setup_dir, p.windows_dir):
                expected.append(r"^file %s: skipped, error 32 \(" % E(path) if path == held
                                else r"^file %s: written, %d bytes$" % (E(path), size))
            assert_in_order(self, lines, expected + [
                r"^result file C:\\r\.ini written: \[ResponseResult\] ResultCode=-1$",
                r"^restart path",
                # The continuation first, before anything of the product is stopped.
                r"^registry key HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce: (created|opened)$",
                r"^registry value \"dariza\" = \"%s\", result 0\b" % E(command),
                r"^continuation command stored for the restart: %s$" % E(command),
                r"^COM library .*OstraObj\.dll: DllUnregisterServer, result 0\b",
                r"^service kaOstrasService: not opened, error 1060\b",
                r"^registry key HKLM\\SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Minimal\\kaOstrasService: "
                r"delete with its subkeys, result 2\b",
                r"^service ostdrv: not opened, error 1060\b",
                r"^exit code 0$",
            ])
            self.assertFalse([l for l in lines if l.startswith("completion path")])


class LogFileAndContinuation(StepLogTest):

    def test_another_program_reads_the_log_file_while_the_run_writes_it(self):
        deploy = "C:\\deploy\\reading.log"
        with Prefix(arch=32) as p:
            os.makedirs(p.win_to_host("C:\\deploy"), exist_ok=True)
            p.set_double_config("update", "sleep_ms", 60000)
            setup = p.spawn(self.pkg, ["-s", "-log" + deploy])
            p.wait_recorded("update.exe", "run", timeout=240)
            # While the installer waits for the command and holds the file,
            # a reader (sharing reading and writing, as a viewer does) opens
            # it and finds every line so far, the command's own included.
            started = r"^command started, process \d+: \".*\\update\.exe\" -C$"
            deadline = time.monotonic() + 30
            while True:
                data = p.read_shared(deploy)
                self.assertIsInstance(data, bytes, "the reader could not open the log file: error %r" % data)
                found = sections(data)
                if found and any(re.match(started, l) for l in texts(self, found[0])):
                    break
                self.assertLess(time.monotonic(), deadline, "the command's line did not reach the log file")
                time.sleep(0.2)
            self.assertTrue(setup.running())
            self.assertEqual(len(found), 1)
            self.assertIn("log file %s: appending" % deploy, texts(self, found[0]))
            p.kill_all()
            setup.wait(timeout=30)

    def test_log_file_gets_the_section_and_the_continuation_appends(self):
        deploy = "C:\\deploy\\filter.log"
        with Prefix(arch=32) as p:
            setup_dir = p.program_files + "\\Filter"
            os.makedirs(p.win_to_host("C:\\deploy"), exist_ok=True)
            first = p.run(self.pkg, "-s", timeout=300)
            self.assertEqual(first.rc, 0, first)
            p.settle()
            self.assertIsNone(p.read(deploy))

            # Over the existing installation: the restart path, and the log file.
            second = p.run(self.pkg, "-s -log" + deploy, timeout=300)
            self.assertEqual(second.rc, 0, second)
            p.settle()
            # The continuation command is the one it always was.
            self.assertEqual(p.reg(RUNONCE, "dariza"), '"%s\\dariza.exe" -reboot "%s"' % (TEMP_DIR, setup_dir))
            work = raw_sections(p.read(WORK_LOG))
            mine = raw_sections(p.read(deploy))
            self.assertEqual(len(work), 2)
            self.assertEqual(mine, work[1:])  # the same section, byte for byte
            lines = texts(self, sections(mine[0])[0])
            assert_in_order(self, lines, [
                r"^command line: .* -s -logC:\\deploy\\filter\.log$",
                r"^log file C:\\deploy\\filter\.log: appending$",
                r"^existing installation found in %s$" % E(setup_dir),
                r"^existing installation: restart marked; atom RAZ_REBOOT added; marker file .*\\reboot created$",
                r"^restart path",
                r"^continuation command stored for the restart: ",
                r"^log file kept for the continuation: C:\\deploy\\filter\.log$",
                r"^exit code 0$",
            ])

            boot = p.restart()
            self.assertFalse(boot.timed_out, boot)
            p.settle()
            work = raw_sections(p.read(WORK_LOG))
            mine = raw_sections(p.read(deploy))
            self.assertEqual(len(work), 3)
            self.assertEqual(mine, work[1:])
            lines = texts(self, sections(mine[1])[0])
            assert_in_order(self, lines, [
                r"^installer C:\\windows\\temp\\dariza\\dariza\.exe, \d+ bytes$",
                r"^mode: continuation",
                r"^command line: C:\\windows\\temp\\dariza\\dariza\.exe -reboot \"%s\"$" % E(setup_dir),
                r"^log file of the run that scheduled this continuation: C:\\deploy\\filter\.log$",
                r"^log file C:\\deploy\\filter\.log: appending$",
                r"^installation folder from the continuation command: %s$" % E(setup_dir),
                r"^installer copy .*: this run is that copy, left as it is$",
                r"^completion path",
                r"^service ostdrv: create .*, result 0\b",       # removed on the restart path
                r"^service ostFS: create .*, result 1073 \(",    # left in place: already there
                r"^service ostNokl: create .*, result 1073 \(",
                r"^exit code 2$",
            ])
            # The chain is complete: no later run writes to that file.
            self.assertFalse(p.exists(TEMP_DIR + "\\setup.logpath"))


if __name__ == "__main__":
    unittest.main()
