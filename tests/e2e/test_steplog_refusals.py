"""A log that cannot be written, or a "-log" path that is refused, changes
nothing of the run: the result file, the exit code and every installed file
are what they are without a log, and the refused file is not written to.
Refused: a folder, a device, a file in the working folder (under any
spelling), a file with another name (a hard link). Not writable: a missing
folder, a "-log" file held by another process, the working folder's own
log held by another process. A "-log" that names a file the installation
itself writes (the result file, a product file) is let go of before that
file is written."""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from steplog import WORK_LOG, StandardPackageTest, raw_sections, sections, texts  # noqa: E402

RESULT = "C:\\r.ini"
DEPLOY = "C:\\deploy"
SETUP_DIR = "C:\\Program Files\\Filter"


def make_deploy(p):
    os.makedirs(p.win_to_host(DEPLOY), exist_ok=True)


def hard_link(p):
    make_deploy(p)
    p.write(DEPLOY + "\\other.txt", b"someone else's file\r\n")
    os.link(p.win_to_host(DEPLOY + "\\other.txt"), os.path.join(p.win_to_host(DEPLOY), "linked.log"))


def hold(path, before=None):
    def prepare(p):
        if before:
            before(p)
        return p.lock_file(path)
    return prepare


def working_folder(p):
    p.make_working_folder()


def setup_folder(p):
    os.makedirs(p.win_to_host(SETUP_DIR), exist_ok=True)


class LogThatCannotBeWritten(StandardPackageTest):

    def setUp(self):
        super().setUp()
        with open(self.pkg, "rb") as f:
            self.pkg_bytes = f.read()

    def assert_outcome_unchanged(self, p, r, result=RESULT):
        """What a run without any log leaves: exit code 0, "ResultCode=0",
        every payload file as packed, the completion path done, the
        installer's copy in the working folder untouched."""
        self.assertFalse(r.crashed, r)
        self.assertEqual(r.rc, 0, r)
        self.assertEqual(p.read(result), b"[ResponseResult]\r\nResultCode=0\r\n")
        setup_dir = p.program_files + "\\Filter"
        for entry, (target, _) in zip(self.entries, self.targets(setup_dir, p.windows_dir)):
            self.assertEqual(p.read(target), entry_bytes(entry), target)
        self.assertEqual(p.reg("HKLM\\SOFTWARE\\kaostras", PRODUCT["name"]), setup_dir)
        self.assertEqual(p.service("kaOstrasService")["state"], "RUNNING")
        self.assertEqual(p.read(TEMP_DIR + "\\dariza.exe"), self.pkg_bytes)

    def test_outcome_is_the_same(self):
        # (case, "-log" argument, preparation (may return a holder to stop
        # after the run), the file the note is in, the note, files that must
        # stay as they were)
        cases = [
            ("missing folder", "C:\\missing\\filter.log", None, WORK_LOG,
             r"^log file C:\\missing\\filter\.log not opened: error 3 \(", ()),
            ("log file held", DEPLOY + "\\held.log", hold(DEPLOY + "\\held.log", make_deploy), WORK_LOG,
             r"^log file C:\\deploy\\held\.log not opened: error 32 \(", (DEPLOY + "\\held.log",)),
            ("working log held", DEPLOY + "\\ok.log", hold(WORK_LOG, lambda p: (make_deploy(p), working_folder(p))),
             DEPLOY + "\\ok.log",
             r"^working folder log C:\\windows\\temp\\dariza\\setup\.log not opened: error 32 \(", (WORK_LOG,)),
            ("a folder", "C:\\windows", None, WORK_LOG, r"^log file C:\\windows refused: it names a folder$", ()),
            ("a device", "NUL", None, WORK_LOG, r"^log file \S*NUL refused: a device", ()),
            ("the installer's copy", TEMP_DIR + "\\dariza.exe", None, WORK_LOG,
             r"^log file C:\\windows\\temp\\dariza\\dariza\.exe refused: it lies in the installer's working folder$",
             ()),
            ("the working log, spelt otherwise", "C:\\WINDOWS\\Temp\\nowhere\\..\\DARIZA\\setup.log", None, WORK_LOG,
             r"^log file C:\\WINDOWS\\Temp\\DARIZA\\setup\.log refused: it lies in the installer's working folder$",
             ()),
            ("a hard link", DEPLOY + "\\linked.log", hard_link, WORK_LOG,
             r"^log file C:\\deploy\\linked\.log refused: the file has other names", (DEPLOY + "\\other.txt",)),
            # Let go of, before the installation writes it.
            ("the result file", DEPLOY + "\\same.txt", make_deploy, WORK_LOG,
             r"^log file C:\\deploy\\same\.txt: closed, the installation writes that file", ()),
            # A settings file is kept when it exists: the log's own must not count.
            ("a product file", SETUP_DIR + "\\Setup.ini", setup_folder, WORK_LOG,
             r"^log file C:\\Program Files\\Filter\\Setup\.ini: closed, the installation writes that file", ()),
        ]
        for name, log_arg, prepare, note_in, note, untouched in cases:
            result = log_arg if name == "the result file" else RESULT
            with self.subTest(name), Prefix(arch=32) as p:
                holder = prepare(p) if prepare else None
                before = {path: p.read(path) for path in untouched}
                try:
                    r = p.run(self.pkg, ["-s", "-f2" + result, "-log" + log_arg], timeout=300)
                    p.settle()
                finally:
                    if holder:
                        holder.stop()
                self.assert_outcome_unchanged(p, r, result)
                for path, data in before.items():
                    self.assertEqual(p.read(path), data, path)

                secs = sections(p.read(note_in))
                self.assertEqual(len(secs), 1, note_in)
                lines = texts(self, secs[0])
                self.assertTrue([l for l in lines if re.search(note, l)], "no %r in:\n%s" % (note, "\n".join(lines)))
                # The section is complete all the same.
                self.assertEqual(lines[-1], "exit code 0")
                self.assertEqual(len([l for l in lines if re.match(r"^file .*: written, \d+ bytes$", l)]),
                                 len(self.entries))
                if note_in == WORK_LOG:
                    self.assertEqual(len(raw_sections(p.read(WORK_LOG))), 1)


if __name__ == "__main__":
    unittest.main()
