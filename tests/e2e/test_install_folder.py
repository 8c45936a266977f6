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
its normal form, and no library is loaded by a path with a '/' in it.

The folder gets its own protected access list before any payload file is
written (SYSTEM and the administrators full control, the ordinary accounts
read and execute): made with it, or, when it exists (an older
installation's, with Everyone's change grant), given it on its own handle
with the administrators as owner. Wine keeps no list as set, so the relay
trace shows what was passed and the list read back shows Everyone's write
gone (Wine maps Everyone's entry onto the Unix mode). A link another
account made in the folder's place ends the run, nothing written through it."""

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
from steplog import WORK_LOG  # noqa: E402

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


FOLDER_SDDL = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"
LIST_CALLS = ("advapi32.ConvertStringSecurityDescriptorToSecurityDescriptorA", "KERNEL32.CreateDirectoryA",
              "KERNEL32.CreateFileA", "advapi32.SetKernelObjectSecurity", "advapi32.SetSecurityInfo",
              "advapi32.SetNamedSecurityInfoA", "advapi32.SetNamedSecurityInfoW")
# Rights that let a holder change the folder or what is in it.
WRITE_RIGHTS = (0x0002 | 0x0004 | 0x0010 | 0x0040 | 0x0100 | 0x00010000 | 0x00040000 | 0x00080000
                | 0x10000000 | 0x40000000)
READ_CONTROL, WRITE_DAC, WRITE_OWNER = 0x00020000, 0x00040000, 0x00080000
OWNER_AND_DACL = 0x1 | 0x4


def calls_in_order(trace, functions):
    """(function, arguments) of every call of `functions` in the trace, in order."""
    heads = {("call " + f + "(").lower(): f for f in functions}
    found = []
    for line in trace.splitlines():
        low = line.lower()
        for head, f in heads.items():
            if head in low:
                found.append((f, relay_calls(line, f)[0]))
    return found


class OwnAccessList(unittest.TestCase):
    """The installation folder's own list, below a drive root (where Windows'
    default list would let every account write), below Program Files, and
    over an existing folder that carried Everyone's change grant."""

    @classmethod
    def setUpClass(cls):
        class_workspace(cls)
        cls.pkg = build_package(cls.tmp.name, ENTRIES, resource_text(config=None))

    def assert_list_before_payload(self, trace, folder, existing):
        calls = calls_in_order(trace, LIST_CALLS)
        first_write = next(i for i, (f, a) in enumerate(calls)
                           if f == "KERNEL32.CreateFileA" and a[0].lower().startswith(folder.lower() + "\\"))
        before = calls[:first_write]
        made = [i for i, (f, a) in enumerate(before) if f == "KERNEL32.CreateDirectoryA" and a[0] == folder]
        self.assertEqual(len(made), 1, before)
        # Created with security attributes, converted from the folder's list
        # with the administrators as owner just before.
        self.assertNotEqual(before[made[0]][1][1], 0, before[made[0]])
        converted = [a[0] for f, a in before[:made[0]] if f.endswith("DescriptorA")]
        self.assertEqual(converted[-1], "O:BA" + FOLDER_SDDL, converted)
        opened = [(i, a) for i, (f, a) in enumerate(before) if f == "KERNEL32.CreateFileA" and a[0] == folder]
        set_on_handle = [a for f, a in before if f == "advapi32.SetKernelObjectSecurity"]
        if existing:
            # Opened as itself (never through a link) for its owner and list,
            # both set on that handle.
            self.assertEqual(len(opened), 1, before)
            args = opened[0][1]
            self.assertEqual(args[1] & (READ_CONTROL | WRITE_DAC | WRITE_OWNER), READ_CONTROL | WRITE_DAC | WRITE_OWNER)
            self.assertEqual(args[5] & 0x02200000, 0x02200000, hex(args[5]))
            self.assertEqual([a[1] for a in set_on_handle], [OWNER_AND_DACL], set_on_handle)
        else:
            self.assertEqual(opened, [])
            self.assertEqual(set_on_handle, [])
        # Nothing set by name, which would rewrite what lies below.
        self.assertFalse([c for c in before if "Named" in c[0] or c[0].endswith("SetSecurityInfo")], before)

    def assert_no_write_for_others(self, p, folder):
        acl = p.acl(folder)
        self.assertIsNotNone(acl, "null access list")
        for trustee, mask, _ in acl:
            if trustee in ("Everyone", "BUILTIN\\Users", "NT AUTHORITY\\Authenticated Users"):
                self.assertEqual(mask & WRITE_RIGHTS, 0, acl)
        # Wine keeps Everyone's entry as the mode's bits for others.
        mode = os.stat(p.win_to_host(folder)).st_mode
        self.assertEqual(mode & 0o002, 0, oct(mode))

    def test_made_below_a_drive_root_and_below_program_files(self):
        for how, args, folder in (("drive root", "-s pathC:\\Ostra", "C:\\Ostra"), ("Program Files", "-s", None)):
            with self.subTest(how), Prefix(arch=32) as p:
                folder = folder or p.program_files + "\\Filter"
                r = p.run(self.pkg, args, timeout=300, env=p.trace(*LIST_CALLS))
                p.settle()
                self.assertFalse(r.crashed, r)
                self.assertEqual(r.rc, 0, r)
                self.assertEqual(p.read(folder + "\\readme.txt"), ENTRIES[0][1])
                self.assert_list_before_payload(r.err, folder, existing=False)
                self.assert_no_write_for_others(p, folder)
                self.assertIn("installation folder %s: made with its own access list (%s)" % (folder, FOLDER_SDDL),
                              p.read(WORK_LOG).decode("cp1252"))

    def test_an_older_folder_loses_everyones_write(self):
        with Prefix(arch=32) as p:
            folder = "C:\\Ostra"
            host = p.win_to_host(folder)
            os.makedirs(os.path.join(host, "bin"))
            # An older installation's folder: Everyone may change it (Wine
            # shows Everyone's change grant as the Unix mode's write bits).
            os.chmod(host, 0o777)
            everyone = [m for t, m, _ in p.acl(folder) if t == "Everyone"]
            self.assertTrue(everyone and everyone[0] & WRITE_RIGHTS, p.acl(folder))
            r = p.run(self.pkg, "-s pathC:\\Ostra", timeout=300, env=p.trace(*LIST_CALLS))
            p.settle()
            self.assertFalse(r.crashed, r)
            self.assertEqual(r.rc, 0, r)
            self.assertEqual(p.read(folder + "\\bin\\tool.dat"), ENTRIES[1][1])
            self.assert_list_before_payload(r.err, folder, existing=True)
            self.assert_no_write_for_others(p, folder)
            self.assertIn("installation folder C:\\Ostra: there already; owner the administrators, its own access list "
                          "(%s), what it carried before replaced" % FOLDER_SDDL, p.read(WORK_LOG).decode("cp1252"))

    def test_a_link_another_account_made_ends_the_run(self):
        with Prefix(arch=32) as p:
            victim = p.win_to_host("C:\\") + "/victim"
            os.makedirs(victim)
            with open(os.path.join(victim, "keep.txt"), "wb") as f:
                f.write(b"precious")
            link = p.win_to_host("C:\\") + "/Ostra"
            os.symlink(victim, link)
            attrs = p.attrs("C:\\Ostra")
            if attrs is None or not attrs & 0x400:
                self.skipTest("this Wine does not show a host symlink as a reparse point (attrs %r)" % attrs)
            if os.geteuid() != 0:
                self.skipTest("only root can give the link another Unix owner, which Wine shows as another account")
            os.lchown(link, 65534, 65534)
            os.chown(victim, 65534, 65534)
            r = p.run(self.pkg, "-s pathC:\\Ostra", timeout=300)
            p.settle()
            self.assertFalse(r.crashed, r)
            self.assertEqual(r.rc, 1, (r, p.read(WORK_LOG)))
            self.assertEqual(sorted(os.listdir(victim)), ["keep.txt"])
            self.assertTrue(os.path.islink(link))
            log = p.read(WORK_LOG).decode("cp1252")
            self.assertIn("installation folder C:\\Ostra: a link made by an account that is neither SYSTEM nor the "
                          "administrators; nothing is written into it", log)
            self.assertIn("error: Cannot create file C:\\Ostra", log)


if __name__ == "__main__":
    unittest.main()
