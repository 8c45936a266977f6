"""The installer checks its package against the digest the builder recorded
among the program image's resources before it uses any of it. One changed
byte in the payload, the resource library, the licence text or the trailer
(a bad download, a disk, a proxy) ends the run with exit code 1 and the step
log line "the installer file is damaged", before the resource library is
written or loaded (Wine's relay trace shows no load of it) and with nothing
written outside the working folder; `verify` fails the same file naming the
block. A package without a digest (put together by the tests' own
assembler, as by an older builder) installs as before, and the log says its
blocks were not checked."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from pkgformat import Package, block_digest, digest_record, without_digest  # noqa: E402
from steplog import WORK_LOG, sections, texts  # noqa: E402
from test_damaged import changed, snapshot  # noqa: E402

ENTRIES = [
    ("$setupdir\\readme.txt", b"integrity check\r\n" * 50, ""),
    ("$setupdir\\bin\\tool.dat", bytes(range(256)) * 32, ""),
    ("$windows\\ZIZIV.exe", b"assistant", ""),
]
LOADS = ("KERNEL32.LoadLibraryExA", "KERNEL32.LoadLibraryA")


def library_loads(trace):
    return [a[0] for f in LOADS for a in relay_calls(trace, f) if isinstance(a[0], str)
            and a[0].lower().endswith("ostrares.dll")]


class Integrity(unittest.TestCase):

    def test_a_changed_byte_in_any_block_is_refused_before_anything_is_used(self):
        env = Env()
        env.require(env.setup_exe, env.pack)
        with tempfile.TemporaryDirectory() as tmp:
            pkg = build_package(tmp, ENTRIES, resource_text(config=None), licence="Licence text\r\n" * 20)
            with open(pkg, "rb") as f:
                good = f.read()
            built = Package.parse(good)
            t, pos = built.trailer, built.trailer_at
            self.assertGreater(t.text_length, 0)
            # The record the builder wrote is the digest of the blocks as built.
            self.assertEqual(digest_record(built.image), block_digest(built))
            cases = [
                ("payload block", t.payload_offset + t.payload_size // 2),
                ("payload block", t.payload_offset + 2),               # the header's dictionary size
                ("resource library block", t.library_offset + t.library_size // 2),
                ("resource library block", t.library_offset + 0x400),  # the library's code
                ("licence text block", t.text_offset + t.text_length // 2),
                ("trailer", pos + 8),                                   # UnpackedSize, its lowest byte
                ("trailer", pos + 16),                                  # TextLength: the licence still inside the file
            ]
            no_digest = without_digest(built, linked_stub(env)).data
            # (block, where a byte is changed, the switches): a damaged
            # installer under a deployment's switches writes no result file
            # either, and ends with the management agents' code.
            deploy = " -msicodes -f2C:\\deploy\\result.ini"
            runs = ([(block, at, "") for block, at in cases] +
                    [("payload block", t.payload_offset + t.payload_size // 2, deploy)] +
                    [("control", None, ""), ("no digest", None, "")])

            with Prefix(arch=32) as p:
                drive = p.win_to_host("C:\\")
                work = p.win_to_host(TEMP_DIR)
                skip = {"windows/temp/dariza", TEST_DIR[3:].lower()}
                rows = []
                os.makedirs(p.win_to_host("C:\\deploy"))
                for block, at, switches in runs:
                    with self.subTest(block=block, at=at, switches=switches):
                        data = bytearray(no_digest if block == "no digest" else good)
                        if at is not None:
                            data[at] ^= 0x01
                        exe = os.path.join(tmp, "case.exe")
                        with open(exe, "wb") as f:
                            f.write(data)
                        v = subprocess.run([env.pack, "verify", exe], capture_output=True, text=True, timeout=120)
                        for f in os.listdir(work) if os.path.isdir(work) else []:
                            os.remove(os.path.join(work, f))
                        before = snapshot(drive, skip)
                        r = p.run(exe, "-s" + switches, timeout=300, env=p.trace(*LOADS))
                        p.settle()
                        written = changed(before, snapshot(drive, skip))
                        lines = texts(self, sections(p.read(WORK_LOG))[-1])
                        rows.append((block, at, r.rc, len(written), v.stdout.strip().splitlines()[-1][:60]))
                        self.assertFalse(r.crashed, r)
                        if at is None:
                            self.assertEqual(r.rc, 0, r)
                            self.assertEqual(v.returncode, 0, v.stdout)
                            self.assertEqual(p.read(p.program_files + "\\Filter\\readme.txt"), ENTRIES[0][1])
                            self.assertTrue(library_loads(r.err), "the control run loaded no resource library")
                            want = (r"^package digest: none recorded" if block == "no digest" else
                                    r"^package digest: trailer, payload .* as recorded")
                            self.assertTrue(any(re.search(want, l) for l in lines), lines)
                            continue
                        self.assertEqual(v.returncode, 1, v.stdout)
                        self.assertIn("FAILED: the %s (" % block, v.stdout)
                        rc = 1603 if "-msicodes" in switches else 1
                        self.assertEqual(r.rc, rc, r)
                        self.assertEqual(library_loads(r.err), [])
                        self.assertEqual(written, [])
                        self.assertFalse(p.exists("C:\\deploy\\result.ini"))
                        self.assertEqual(sorted(os.listdir(work)), ["setup.log"])
                        self.assertIn("the installer file is damaged: the %s is not what the builder recorded"
                                      % block, lines)
                        self.assertEqual(lines[-2:], ["error: The installer file is damaged; obtain it again",
                                                      "exit code %d" % rc])
                print("\n%-24s %-8s %-6s %-8s %s" % ("changed block", "at", "exit", "written", "verify"))
                for row in rows:
                    print("%-24s %-8s %-6s %-8s %s" % row)


if __name__ == "__main__":
    unittest.main()
