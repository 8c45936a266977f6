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
# What a take-back calls: the privileges, the native listing and changes of
# open files, the owner and list set on a handle, and what would change a
# list by name (and with it every descendant's): none of those.
RECLAIM_CALLS = ("advapi32.AdjustTokenPrivileges", "ntdll.NtQueryDirectoryFile", "ntdll.NtSetInformationFile",
                 "advapi32.SetKernelObjectSecurity", "advapi32.SetSecurityInfo", "advapi32.SetNamedSecurityInfoA",
                 "advapi32.SetNamedSecurityInfoW", "KERNEL32.CreateFileW", "KERNEL32.CreateFileA",
                 "KERNEL32.LoadLibraryExA", "KERNEL32.LoadLibraryA")
TAKE_BACK_ACCESS = 0x00010000 | 0x00040000 | 0x00080000            # DELETE, WRITE_DAC, WRITE_OWNER
TAKE_BACK_OPTIONS = 0x00004000 | 0x00200000                        # backup intent, the link itself
OWNER_AND_DACL = 0x4 | 0x1
FILE_DIRECTORY_INFORMATION, FILE_DISPOSITION_INFORMATION = 1, 13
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
            # The installer's own folder, kept: the files in it are replaced.
            host = p.make_working_folder()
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
            self.p_trace = p.trace
            r = p.run(self.pkg, "-s", timeout=300, env=self.traced())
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
            # entry opened relative to its folder's open handle as itself,
            # never through a link nor by its full name, the folders given the
            # administrators as owner and the working folder's protected list
            # on their own handles before they were listed (with the listing
            # class every Windows NT has), every entry deleted through its own
            # handle, and no list set by name.
            self.assert_taken_back(r.err, {"dariza": 1, "sub": 1, "planted.dll": 1}, folders=2, deleted=3)
            self.assertEqual(host_bytes(twin), b"MZ planted")
            self.assertEqual((os.stat(twin).st_uid, os.stat(twin).st_mode & 0o7777), twin_state)

    def traced(self):
        env = self.p_trace(*RECLAIM_CALLS)
        env["WINEDEBUG"] += "," + FILE_TRACE
        return env

    def assert_taken_back(self, trace, entries, folders, deleted):
        self.assertTrue(program_calls(trace, "advapi32.AdjustTokenPrivileges"))
        opens = file_opens(trace)
        for name, count in entries.items():
            relative = [o for o in opens if o["name"].lower() == name.lower()]
            self.assertEqual(len([o for o in relative if o["access"] & TAKE_BACK_ACCESS == TAKE_BACK_ACCESS]), count,
                             (name, relative))
            for o in relative:
                self.assertNotEqual(o["root"], 0, o)
                self.assertEqual(o["options"] & TAKE_BACK_OPTIONS, TAKE_BACK_OPTIONS, o)
        # Nothing inside the folder opened by its full name before it was made anew.
        made_anew = next(i for i, o in enumerate(opens) if o["name"].lower().endswith("\\temp\\dariza\\setup.log"))
        by_name = [o for o in opens[:made_anew] if "\\temp\\dariza\\" in o["name"].lower()]
        self.assertEqual(by_name, [])
        taken = program_calls(trace, "advapi32.SetKernelObjectSecurity")
        self.assertEqual([c[1] for c in taken], [OWNER_AND_DACL] * folders, taken)
        listed = program_calls(trace, "ntdll.NtQueryDirectoryFile")
        self.assertTrue(listed)
        self.assertEqual({c[7] for c in listed}, {FILE_DIRECTORY_INFORMATION}, listed)
        deletions = [c for c in program_calls(trace, "ntdll.NtSetInformationFile")
                     if c[4] == FILE_DISPOSITION_INFORMATION]
        self.assertEqual(len(deletions), deleted, deletions)
        self.assertEqual(program_calls(trace, "advapi32.SetSecurityInfo"), [])
        for f in ("advapi32.SetNamedSecurityInfoA", "advapi32.SetNamedSecurityInfoW"):
            named = [c for c in program_calls(trace, f) if "\\temp\\dariza" in str(c[0]).lower()]
            self.assertEqual(named, [], f)

    def test_own_folder_is_kept_and_another_list_taken_back(self):
        with Prefix(arch=32) as p:
            self.p_trace = p.trace
            self.install(p)
            # The folder as the last run made it: kept as it is, nothing
            # taken back, nothing set on it.
            r = p.run(self.pkg, "-s", timeout=300, env=self.traced())
            p.settle()
            self.assertEqual(r.rc, 0, r)
            self.assertFalse([o for o in file_opens(r.err)
                              if o["name"] == "dariza" and o["access"] & TAKE_BACK_ACCESS], file_opens(r.err))
            self.assertEqual(p.read(TEMP_DIR + "\\dariza.exe"), host_bytes(self.pkg))
            self.assertNotIn("taken back", p.read(TEMP_DIR + "\\setup.log").decode("cp1252"))
        with Prefix(arch=32) as p:
            self.p_trace = p.trace
            # The administrators' folder (Wine's one account stands for them)
            # whose list lets every account write: a user's library placed in
            # it. Not kept: taken back and made anew.
            host = p.win_to_host(TEMP_DIR)
            os.makedirs(host)
            os.chmod(host, 0o777)
            with open(os.path.join(host, "Ostrares.dll"), "wb") as f:
                f.write(b"MZ a user's library")
            self.assertEqual(p.owner(TEMP_DIR), p.owner("C:\\windows\\temp"))
            r = p.run(self.pkg, "-s", timeout=300, env=self.traced())
            p.settle()
            self.assertFalse(r.crashed, r)
            self.assertEqual(r.rc, 0, r)
            self.assert_taken_back(r.err, {"dariza": 1, "Ostrares.dll": 1}, folders=1, deleted=2)
            self.assertEqual(os.stat(host).st_mode & 0o002, 0)
            log = p.read(TEMP_DIR + "\\setup.log").decode("cp1252")
            self.assertIn("working folder %s: its access list is not the protected one" % TEMP_DIR, log)
            self.assertIn("working folder %s: made by another account or open to one, taken back and removed"
                          % TEMP_DIR, log)
            self.assertNotEqual(host_bytes(os.path.join(host, "Ostrares.dll")), b"MZ a user's library")

    def test_a_library_it_did_not_write_is_never_bound(self):
        # A library held open without delete sharing cannot be replaced. In a
        # folder whose list lets others write, the folder is not taken back
        # (the held file cannot go) and a fresh one is used; in the
        # installer's own folder, the run ends. Either way it is never loaded.
        for how in ("open folder", "own folder"):
            with self.subTest(how), Prefix(arch=32) as p:
                host = p.win_to_host(TEMP_DIR)
                if how == "own folder":
                    self.install(p)
                    p.run(self.pkg, "-s", timeout=300)  # over it, so the next run has an installation as well
                    p.settle()
                else:
                    os.makedirs(host)
                    os.chmod(host, 0o777)
                planted = os.path.join(host, "Ostrares.dll")
                with open(planted, "wb") as f:
                    f.write(b"MZ a user's library")
                holder = p.lock_file(TEMP_DIR + "\\Ostrares.dll")
                try:
                    r = p.run(self.pkg, "-s", timeout=300, env=p.trace("KERNEL32.LoadLibraryExA",
                                                                       "KERNEL32.LoadLibraryA"))
                finally:
                    holder.stop()
                p.settle()
                self.assertFalse(r.crashed, r)
                loads = [c[0] for f in ("KERNEL32.LoadLibraryExA", "KERNEL32.LoadLibraryA")
                         for c in relay_calls(r.err, f) if isinstance(c[0], str)]
                self.assertFalse([l for l in loads if l.lower() == (TEMP_DIR + "\\ostrares.dll").lower()], loads)
                self.assertEqual(host_bytes(planted), b"MZ a user's library")
                if how == "open folder":
                    self.assertEqual(r.rc, 0, r)
                    fresh = [n for n in os.listdir(os.path.dirname(host)) if FALLBACK.match(n)]
                    self.assertEqual(len(fresh), 1, fresh)
                    log = p.read("C:\\windows\\temp\\" + fresh[0] + "\\setup.log").decode("cp1252")
                    self.assertIn("working folder %s: made by another account or open to one, not taken back"
                                  % TEMP_DIR, log)
                else:
                    self.assertEqual(r.rc, 1, r)
                    log = p.read(TEMP_DIR + "\\setup.log").decode("cp1252")
                    self.assertRegex(log, r"resource library not written to %s: error \d+ \([^)]*\); a library this "
                                          r"run did not write is never bound" % re.escape(TEMP_DIR + "\\Ostrares.dll"))
                    self.assertIn("error: Cannot create file %s\\Ostrares.dll" % TEMP_DIR, log)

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
