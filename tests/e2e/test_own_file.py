"""The installer reads its own file through one handle, opened at start-up
for reading with read sharing only and held to the end of the run: the
trailer, the digests, the library, the licence, the payload and the copy
"dariza.exe" all come from it. While the installer runs, another program
cannot rename its file (Windows, and Wine, let a running program's own file
be renamed otherwise); and a file put at its name after the check (here by
the host, which Windows' sharing rules do not bind, as a program that had
renamed it before the start could) changes nothing of what is installed or
copied."""

import os
import re
import signal
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from steplog import LINE, WORK_LOG, sections, texts  # noqa: E402
from test_killed import host_pids  # noqa: E402

INSTALLER = "C:\\downloads\\setup.exe"
ENTRIES = [
    ("$setupdir\\readme.txt", b"the checked installer's file\r\n" * 40, ""),
    ("$setupdir\\bin\\tool.dat", bytes(range(256)) * 16, ""),
    ("$windows\\ZIZIV.exe", b"assistant", ""),
]
# Once the package is checked, before the payload is decoded.
CHECKED = re.compile(r"^package digest: trailer, payload .* as recorded, checked in \d+ ms$")


def stop_at(p, pattern, runner):
    """The host processes of the running installer, stopped (SIGSTOP) the
    moment its step log has a line the pattern matches."""
    log, seen, pids = p.win_to_host(WORK_LOG), 0, []
    deadline = time.monotonic() + 240
    while runner.is_alive() and time.monotonic() < deadline:
        pids = pids or host_pids(p, "setup.exe")
        try:
            with open(log, "rb") as f:
                f.seek(seen)
                data = f.read()
        except FileNotFoundError:
            data = b""
        end = data.rfind(b"\r\n")
        if end < 0:
            time.sleep(0.002)
            continue
        for line in data[:end].decode("cp1252").split("\r\n"):
            timed = LINE.match(line)
            if pids and pattern.match(timed.group(2) if timed else line):
                for pid in pids:
                    os.kill(pid, signal.SIGSTOP)
                return pids
        seen += end + 2
    return []


class OwnFile(unittest.TestCase):

    def test_the_file_checked_is_the_file_decoded_and_copied(self):
        env = Env()
        env.require(env.setup_exe, env.pack, env.double("probe.exe"))
        with tempfile.TemporaryDirectory() as tmp:
            genuine = build_package(tmp, ENTRIES, resource_text(config=None))
            other_entries = [(t, b"another installer's file\r\n" if t.endswith("readme.txt") else src, sw)
                             for t, src, sw in ENTRIES]
            other = build_package(tmp, other_entries, resource_text(config=None))
            with open(genuine, "rb") as f:
                genuine_bytes = f.read()
            with Prefix(arch=32) as p:
                # The control: a running program's own file can be renamed.
                p.copy_in(env.double("probe.exe"), "C:\\downloads\\probe.exe")
                r = p.run("C:\\downloads\\probe.exe", ["movefile", "C:\\downloads\\probe.exe",
                                                       "C:\\downloads\\probe-moved.exe"], timeout=60)
                self.assertEqual(r.out.split(), ["ok"], r)

                p.copy_in(genuine, INSTALLER)
                result = []
                runner = threading.Thread(target=lambda: result.append(p.run(INSTALLER, "-s", timeout=300)),
                                          daemon=True)
                runner.start()
                pids = stop_at(p, CHECKED, runner)
                self.assertTrue(pids, "the run never logged its package check")
                try:
                    moved = p.probe("movefile", INSTALLER, "C:\\downloads\\setup-moved.exe")
                    # Another installer at its name, put there from outside.
                    host = p.win_to_host(INSTALLER)
                    os.rename(host, host + ".aside")
                    with open(other, "rb") as src, open(host, "wb") as dst:
                        dst.write(src.read())
                finally:
                    for pid in pids:
                        os.kill(pid, signal.SIGCONT)
                runner.join(300)
                self.assertFalse(runner.is_alive())
                p.settle()
                self.assertEqual(moved, ["error=32"])  # a sharing violation
                r = result[0]
                self.assertFalse(r.crashed, r)
                self.assertEqual(r.rc, 0, r)
                setup_dir = p.program_files + "\\Filter"
                self.assertEqual(p.read(setup_dir + "\\readme.txt"), ENTRIES[0][1])
                self.assertEqual(p.read(TEMP_DIR + "\\dariza.exe"), genuine_bytes)
                lines = texts(self, sections(p.read(WORK_LOG))[-1])
                self.assertIn("installer file %s held open for reading, shared for reading only, until the run ends"
                              % INSTALLER, lines)
                self.assertIn("installer copy %s\\dariza.exe written from the checked file, %d bytes"
                              % (TEMP_DIR, len(genuine_bytes)), lines)
                self.assertEqual(lines[-1], "exit code 0")

    def test_a_copy_that_cannot_be_written_ends_the_run(self):
        """The continuation command may name only a file this run wrote: a
        "dariza.exe" held by another program (not to be deleted or written)
        ends the run with a clear error before any payload file."""
        env = Env()
        env.require(env.setup_exe, env.pack)
        with tempfile.TemporaryDirectory() as tmp:
            pkg = build_package(tmp, ENTRIES, resource_text(config=None))
            with Prefix(arch=32) as p:
                first = p.run(pkg, "-s", timeout=300)
                self.assertEqual(first.rc, 0, first)
                p.settle()
                copy = TEMP_DIR + "\\dariza.exe"
                with p.lock_file(copy):
                    r = p.run(pkg, "-s", timeout=300)
                    p.settle()
                self.assertFalse(r.crashed, r)
                self.assertEqual(r.rc, 1, r)
                lines = texts(self, sections(p.read(WORK_LOG))[-1])
                self.assertTrue([l for l in lines if re.match(
                    r"^installer copy C:\\windows\\temp\\dariza\\dariza\.exe not written: the file there could not be "
                    r"removed, error 32 \(.*; the run "
                    r"ends, as the continuation would have no program$", l)], lines)
                self.assertEqual(lines[-2:], ["error: Cannot create file %s" % copy, "exit code 1"])
                self.assertFalse([l for l in lines if re.match(r"^file .*: (written|skipped)", l)], lines)
                self.assertIsNone(p.reg("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "dariza"))


if __name__ == "__main__":
    unittest.main()
