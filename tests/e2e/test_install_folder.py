"""The installation folder must be an absolute path when extraction starts,
and is taken in its normal form wherever it is set.

A resource text without "setupdir" is refused by the builder and failed by
verify; forced into a package byte by byte, the installer ends the attempt
with exit code 1 and writes nothing outside its working folder, instead of
putting the product into the root of the current drive. The same holds for a
relative "setupdir" and a relative "path" argument. A control run of the sound
package shows that the snapshot sees what an installation writes.

A folder given with forward slashes or "." and ".." parts (a "path"
argument, the "setupdir" text) is installed into, recorded and scheduled in
its normal form, and no library is loaded by a path with a '/' in it."""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from pkgformat import Package, without_digest  # noqa: E402
from test_damaged import changed, rebuild, snapshot  # noqa: E402  (damaged packages put together byte by byte)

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
                # Without the builder's digest, which a library put in anew
                # would not match.
                good = without_digest(Package.parse(f.read()), linked_stub(env))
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
                    outside = changed(before, snapshot(drive, skip))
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


class NormalForm(unittest.TestCase):
    LOAD = "KERNEL32.LoadLibraryExA"
    RUNONCE = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"

    def test_a_folder_with_slashes_and_dot_parts_is_installed_and_recorded_in_its_normal_form(self):
        env = Env()
        env.require(env.setup_exe, env.pack)
        name = PRODUCT["name"]
        # (how it is given, the "setupdir" text, the arguments, the normal form
        # below C:\ or, for "$pf", below Program Files)
        cases = [
            ("path argument", "$pf\\Filter", "-s \"pathC:\\Programs/Tools/../Filter/.\"", "C:\\Programs\\Filter"),
            ("setupdir text", "$pf/Lantern/./Guard", "-s", "$pf\\Lantern\\Guard"),
        ]
        with tempfile.TemporaryDirectory() as tmp:
            for how, setupdir, args, normal in cases:
                with self.subTest(how), Prefix(arch=32) as p:
                    pkg = build_package(tmp, standard_entries(env), resource_text(setupdir=setupdir))
                    normal = normal.replace("$pf", p.program_files)
                    r = p.run(pkg, args, timeout=300, env=p.trace(self.LOAD))
                    p.settle()
                    self.assertFalse(r.crashed, r)
                    self.assertEqual(r.rc, 0, r)
                    for target, data, _ in standard_entries(env):
                        if target.startswith("$setupdir\\"):
                            self.assertEqual(p.read(normal + target[len("$setupdir"):]), entry_bytes(
                                (target, data, "")), target)
                    self.assertEqual(p.reg("HKLM\\SOFTWARE\\kaostras", name), normal)
                    self.assertEqual(p.service("ostdrv")["image"], normal + "\\ostdrv.sys")
                    loads = [a[0] for a in relay_calls(r.err, self.LOAD) if isinstance(a[0], str)]
                    self.assertIn(normal + "\\OstraObj.dll", loads)
                    for path in loads:
                        self.assertNotIn("/", path)
                    # Over the installation: the continuation is scheduled
                    # for the same folder, and its records name it so.
                    again = p.run(pkg, "-s", timeout=300)
                    p.settle()
                    self.assertEqual(again.rc, 0, again)
                    self.assertEqual(p.reg(self.RUNONCE, "dariza"), '"%s\\dariza.exe" -reboot "%s"' % (TEMP_DIR, normal))


if __name__ == "__main__":
    unittest.main()
