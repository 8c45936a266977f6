"""The installation folder must be an absolute path when extraction starts.

A resource text without "setupdir" is refused by the builder and failed by
verify; forced into a package byte by byte, the installer ends the attempt
with exit code 1 and writes nothing outside its working folder, instead of
putting the product into the root of the current drive. The same holds for a
relative "setupdir" and a relative "path" argument. A control run of the sound
package shows that the snapshot sees what an installation writes."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from pkgformat import Package  # noqa: E402
from test_damaged import rebuild, snapshot  # noqa: E402  (damaged packages put together byte by byte)

ENTRIES = [
    ("$setupdir\\readme.txt", b"installation folder check\r\n", ""),
    ("$setupdir\\bin\\tool.dat", bytes(range(256)) * 8, ""),
]


def configured_library(reference, text):
    """The reference library with a configuration bundle of `text` and no
    images, laid out as the library reads it (docs/RESOURCE-LIBRARY.md)."""
    with open(reference, "rb") as f:
        dll = f.read()
    data = text.encode("cp1252")
    return dll + b"OSTRACFG" + data + struct.pack("<II", len(data), 0) + b"OSTRACFG"


class InstallFolder(unittest.TestCase):
    def test_a_missing_or_relative_folder_ends_the_attempt_before_anything_is_written(self):
        env = Env()
        env.require(env.setup_exe, env.pack, env.resdll)
        with tempfile.TemporaryDirectory() as tmp:
            # The builder refuses the text in the first place.
            with self.assertRaises(PackError) as refused:
                build_package(tmp, ENTRIES, resource_text(setupdir=None, config=None))
            self.assertIn("the resource text has no installation folder", str(refused.exception))
            with self.assertRaises(PackError) as refused:
                build_package(tmp, ENTRIES, resource_text(setupdir="Lantern", config=None))
            self.assertIn("is not an absolute path", str(refused.exception))

            with open(build_package(tmp, ENTRIES, resource_text(config=None)), "rb") as f:
                good = Package.parse(f.read())
            cases = [
                ("no setupdir", rebuild(good, library=configured_library(
                    env.resdll, resource_text(setupdir=None, config=None))), "-s",
                 "the resource text has no installation folder"),
                ("relative setupdir", rebuild(good, library=configured_library(
                    env.resdll, resource_text(setupdir="Lantern", config=None))), "-s",
                 "is not an absolute path"),
                ("relative path argument", good.data, "-s pathLantern", None),
                ("continuation to a relative folder", good.data, "-reboot Lantern", None),
            ]
            with Prefix(arch=32) as p:
                drive = p.win_to_host("C:\\")
                work = p.win_to_host(TEMP_DIR)
                skip = {"windows/temp/dariza", TEST_DIR[3:].lower()}
                # Started from a folder on drive C, so the root of the current
                # drive and a relative folder both lie where the snapshot looks.
                os.makedirs(os.path.join(drive, "start"), exist_ok=True)
                rows = []
                for name, data, args, verify_reason in cases + [("control", good.data, "-s", None)]:
                    exe = os.path.join(tmp, "case.exe")
                    with open(exe, "wb") as f:
                        f.write(data)
                    if verify_reason:
                        v = subprocess.run([env.pack, "verify", exe], capture_output=True, text=True, timeout=120)
                        self.assertEqual(v.returncode, 1, name)
                        self.assertIn("FAILED: resource library block: ", v.stdout, name)
                        self.assertIn(verify_reason, v.stdout, name)
                    for f in os.listdir(work) if os.path.isdir(work) else []:
                        os.remove(os.path.join(work, f))
                    before = snapshot(drive, skip)
                    r = p.run(exe, args, timeout=300, cwd="C:\\start")
                    p.settle()
                    outside = sorted(k for k in snapshot(drive, skip).items() if before.get(k[0]) != k[1])
                    rows.append((name, r.rc, len(outside)))
                    self.assertFalse(r.crashed, (name, r))
                    if name == "control":
                        self.assertEqual(r.rc, 0, r)
                        self.assertTrue(outside, "the control installation wrote nothing the snapshot sees")
                        self.assertEqual(p.read(p.program_files + "\\Filter\\readme.txt"), ENTRIES[0][1])
                    else:
                        self.assertEqual(r.rc, 1, (name, r))
                        self.assertEqual(outside, [], name)
                        # Not even the marker file or the installer's own copy.
                        self.assertFalse(os.path.exists(os.path.join(work, "dariza.exe")), name)
            print("\n%-36s %-10s %s" % ("case", "exit code", "files written outside the working folder"))
            for row in rows:
                print("%-36s %-10s %s" % row)


if __name__ == "__main__":
    unittest.main()
