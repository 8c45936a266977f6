"""The installer's working folder, C:\\windows\\temp\\dariza: who may write to
it, and what happens to a folder or file of that name that the installer
did not make itself (a planted file, a foreign folder, a link elsewhere):
a folder another account made is taken back by privilege before anything
in it is looked at, and the fallback folder has a name nobody can make
beforehand.
Everything in it is later loaded or run with administrator rights."""

import os
import re
import stat
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

# Access rights that let a holder change the folder or what is in it.
WRITE_RIGHTS = (0x0002 | 0x0004 | 0x0010 | 0x0040 | 0x0100  # write data, append, EA, delete child, attributes
                | 0x00010000 | 0x00040000 | 0x00080000      # DELETE, WRITE_DAC, WRITE_OWNER
                | 0x10000000 | 0x40000000)                  # GENERIC_ALL, GENERIC_WRITE
TRUSTED = {"NT AUTHORITY\\SYSTEM", "BUILTIN\\Administrators"}
WORK_FILES = ("Ostrares.dll", "dariza.tmp", "dariza.exe")
RECLAIM_CALLS = ("advapi32.AdjustTokenPrivileges", "KERNEL32.CreateFileW", "advapi32.SetSecurityInfo",
                 "KERNEL32.SetFileInformationByHandle")
TAKE_BACK_ACCESS = 0x00010000 | 0x00040000 | 0x00080000            # DELETE, WRITE_DAC, WRITE_OWNER
TAKE_BACK_FLAGS = 0x02000000 | 0x00200000                          # backup semantics, the link itself
TAKE_BACK_INFO = 0x80000000 | 0x4 | 0x1                            # protected DACL, DACL, owner
FALLBACK = re.compile(r"^dariza-[0-9a-f]{16}$")


def small_entries():
    return [("$setupdir\\readme.txt", b"working folder test\r\n", "")]


def host_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class WorkingFolder(unittest.TestCase):
    """Each test: one prefix, some state planted from the host, one silent
    run of a small package, then the folder read back."""

    @classmethod
    def setUpClass(cls):
        class_workspace(cls)
        cls.pkg = build_package(cls.tmp.name, small_entries(), resource_text(config=None))

    def install(self, p, work_dir=TEMP_DIR):
        r = p.run(self.pkg, "-s", timeout=300)
        p.settle()
        self.assertFalse(r.crashed, r)
        self.assertEqual(r.rc, 0, r)
        # The run really used that folder.
        self.assertEqual(p.read(work_dir + "\\dariza.exe"), host_bytes(self.pkg))
        return r

    def test_only_system_and_administrators_can_write(self):
        with Prefix(arch=32) as p:
            self.install(p)
            host = p.win_to_host(TEMP_DIR)
            mode = os.stat(host).st_mode
            # Wine keeps no access lists of its own: it derives them from the
            # Unix mode, where the folder's descriptor left no write bit for
            # group and others (a folder made with default security has r-x
            # for others, read back as Everyone read and execute).
            self.assertEqual(mode & (stat.S_IWGRP | stat.S_IWOTH | stat.S_IROTH | stat.S_IXOTH), 0, oct(mode))
            # Wine reports its one account as the owner of every file, so
            # that account stands for the administrator here.
            account = p.owner(TEST_DIR)
            acl = p.acl(TEMP_DIR)
            self.assertIsNotNone(acl, "null access list")
            writers = {trustee for trustee, mask, _ in acl if mask & WRITE_RIGHTS}
            self.assertTrue(writers, acl)
            self.assertLessEqual(writers, TRUSTED | {account}, acl)
            for trustee, mask, _ in acl:
                if trustee in ("Everyone", "BUILTIN\\Users", "NT AUTHORITY\\Authenticated Users"):
                    self.assertEqual(mask & WRITE_RIGHTS, 0, acl)
            # The working files inherit it: none is open to others either.
            for name in WORK_FILES:
                with self.subTest(file=name):
                    m = os.stat(os.path.join(host, name)).st_mode
                    self.assertEqual(m & (stat.S_IWGRP | stat.S_IWOTH), 0, oct(m))

    def test_planted_working_files_are_replaced_by_new_files(self):
        with Prefix(arch=32) as p:
            os.makedirs(p.win_to_host(TEMP_DIR), exist_ok=True)
            host = p.win_to_host(TEMP_DIR)
            # Each planted file is also linked from outside the folder: a file
            # truncated and rewritten in place would change its twin too.
            twins = {}
            for name in WORK_FILES:
                planted = os.path.join(host, name)
                with open(planted, "wb") as f:
                    f.write(b"planted " + name.encode())
                os.chmod(planted, 0o666)
                twin = p.win_to_host("C:\\") + "/twin-" + name
                os.link(planted, twin)
                twins[name] = twin
            self.install(p)
            for name in WORK_FILES:
                with self.subTest(file=name):
                    self.assertEqual(host_bytes(twins[name]), b"planted " + name.encode())
                    self.assertNotEqual(os.stat(twins[name]).st_ino, os.stat(os.path.join(host, name)).st_ino)
            self.assertEqual(p.read(TEMP_DIR + "\\dariza.exe"), host_bytes(self.pkg))

    def test_foreign_folder_is_taken_back_and_replaced(self):
        with Prefix(arch=32) as p:
            host = p.win_to_host(TEMP_DIR)
            os.makedirs(os.path.join(host, "sub"))
            os.chmod(host, 0o777)
            planted = os.path.join(host, "sub", "planted.dll")
            with open(planted, "wb") as f:
                f.write(b"MZ planted")
            # The planted file is also a file elsewhere: its deletion must not
            # change that one's owner, access list or contents.
            twin = p.win_to_host("C:\\") + "/twin.dll"
            os.link(planted, twin)
            # The names the installer used to fall back to, made beforehand.
            for n in range(1, 33):
                os.makedirs("%s-%d" % (host, n))
            # Wine reports a file whose Unix owner is not the prefix's as
            # owned by another account (its one account stands for the
            # administrator otherwise).
            if os.geteuid() == 0:
                for path in (host, os.path.join(host, "sub"), planted):
                    os.chown(path, 65534, 65534)
            # The precondition: the folder's owner, as the system reports it,
            # is neither SYSTEM nor Administrators nor what the system records
            # for a folder an administrator made (C:\windows\temp).
            owner = p.owner(TEMP_DIR)
            self.assertNotIn(owner, TRUSTED)
            if owner == p.owner("C:\\windows\\temp"):
                self.skipTest("Wine records one owner (%s) for every file, so no folder of a foreign owner "
                              "can be made" % owner)
            twin_state = (os.stat(twin).st_uid, os.stat(twin).st_mode & 0o7777)
            r = p.run(self.pkg, "-s", timeout=300, env=p.trace(*RECLAIM_CALLS))
            p.settle()
            self.assertFalse(r.crashed, r)
            self.assertEqual(r.rc, 0, r)
            self.assertEqual(p.read(TEMP_DIR + "\\dariza.exe"), host_bytes(self.pkg))
            self.assertFalse(os.path.exists(os.path.join(host, "sub")))
            self.assertEqual(os.stat(host).st_mode & (stat.S_IWGRP | stat.S_IWOTH), 0)
            self.assertEqual(sorted(os.listdir(host)), sorted(WORK_FILES + ("setup.log",)))
            for n in range(1, 33):
                self.assertEqual(os.listdir("%s-%d" % (host, n)), [])
            # Taken back as Windows requires it: the privileges enabled, each
            # entry opened as itself for its owner and access list, never
            # through a link, the folders given the administrators as owner
            # and the working folder's protected access list before they were
            # listed, every entry deleted through its own handle.
            self.assertTrue(relay_calls(r.err, "advapi32.AdjustTokenPrivileges"))
            opened = {c[0].lower(): c for c in relay_calls(r.err, "KERNEL32.CreateFileW")
                      if isinstance(c[0], str) and c[0].lower().startswith(TEMP_DIR.lower())}
            for path in (TEMP_DIR, TEMP_DIR + "\\sub", TEMP_DIR + "\\sub\\planted.dll"):
                call = opened.get(path.lower())
                self.assertIsNotNone(call, (path, sorted(opened)))
                self.assertEqual(call[1] & TAKE_BACK_ACCESS, TAKE_BACK_ACCESS, (path, hex(call[1])))
                self.assertEqual(call[5] & TAKE_BACK_FLAGS, TAKE_BACK_FLAGS, (path, hex(call[5])))
            taken = [c for c in relay_calls(r.err, "advapi32.SetSecurityInfo") if c[2] == TAKE_BACK_INFO]
            self.assertEqual(len(taken), 2, taken)  # the folder and its subfolder; the file keeps its own
            deletions = [c for c in relay_calls(r.err, "KERNEL32.SetFileInformationByHandle") if c[1] == 4]
            self.assertEqual(len(deletions), 3, deletions)  # FileDispositionInfo: the file, then both folders
            self.assertEqual(host_bytes(twin), b"MZ planted")
            self.assertEqual((os.stat(twin).st_uid, os.stat(twin).st_mode & 0o7777), twin_state)

    def test_link_to_elsewhere_is_replaced_and_its_target_untouched(self):
        with Prefix(arch=32) as p:
            victim = p.win_to_host("C:\\") + "/victim"
            os.makedirs(os.path.join(victim, "inner"))
            for rel in ("keep.txt", "inner/keep2.txt"):
                with open(os.path.join(victim, rel), "wb") as f:
                    f.write(b"precious")
            host = p.win_to_host("C:\\windows\\temp") + "/dariza"
            os.symlink(victim, host)
            # The names the installer used to fall back to, made beforehand.
            for n in range(1, 33):
                os.makedirs("%s-%d" % (host, n))
            attrs = p.attrs(TEMP_DIR)
            if attrs is None or not attrs & 0x400:
                self.skipTest("this Wine does not show a host symlink as a reparse point (attrs %r)" % attrs)
            r = p.run(self.pkg, "-s", timeout=300)
            p.settle()
            self.assertFalse(r.crashed, r)
            self.assertEqual(r.rc, 0, r)
            # Nothing was removed or written through the link.
            self.assertEqual(sorted(os.listdir(victim)), ["inner", "keep.txt"])
            self.assertEqual(host_bytes(os.path.join(victim, "inner", "keep2.txt")), b"precious")
            if os.path.islink(host):
                # Wine resolves the link to its target, so RemoveDirectory
                # answers "directory not empty" (145) and the link stays; the
                # installer then works in a fresh folder of its own making
                # under a name nobody could make beforehand, never in
                # C:\windows\temp, which every account may write, nor in a
                # folder made before it ran.
                fresh = [n for n in os.listdir(os.path.dirname(host)) if FALLBACK.match(n)]
                self.assertEqual(len(fresh), 1, fresh)
                self.assertEqual(p.read("C:\\windows\\temp\\" + fresh[0] + "\\dariza.exe"), host_bytes(self.pkg))
                for n in range(1, 33):
                    self.assertEqual(os.listdir("%s-%d" % (host, n)), [])
                self.assertIsNone(p.attrs("C:\\windows\\temp\\dariza.exe"))
                self.skipTest("Wine cannot remove a link to a folder; a fresh working folder was used")
            self.assertTrue(os.path.isdir(host))
            self.assertEqual(p.read(TEMP_DIR + "\\dariza.exe"), host_bytes(self.pkg))

if __name__ == "__main__":
    unittest.main()
