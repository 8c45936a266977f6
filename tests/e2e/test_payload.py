"""The payload on disk, in 32-bit and 64-bit prefixes: a silent run of a
package with the shipped 32-slot archive writes every file byte for byte at
its target (the "$windows" one in the Windows folder), keeps an existing
settings file, replaces a read-only file, skips a locked one and grants
each written file but the program images to Everyone; over an existing
installation it leaves the
restart signals, and the continuation run closes the product's window and
removes them; a truncated payload fails and writes nothing."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from pkgformat import FLAG_AUTORUN, FLAG_CORE, FLAG_SETTINGS, Package, read_directory, without_digest  # noqa: E402

NAME = PRODUCT["name"]
# Written with capitals: the placeholder matches in any letter case.
SETUPDIR_TEXT = "$PF\\Lantern Payload"
SETUPDIR_TAIL = "\\Lantern Payload"
KAOSTRAS = "HKLM\\SOFTWARE\\kaostras"
RUNONCE = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
RESULT = "C:\\r.ini"
KEPT = "$setupdir\\BWK.dat"          # /SETTINGS, present before the run
WRITTEN_SETTINGS = "$setupdir\\Setup.ini"  # /SETTINGS, missing before the run
READ_ONLY = "$setupdir\\Forbid.htm"   # present and read-only before the run
LOCKED = "$setupdir\\OstAbout.exe"    # held open without sharing during the run
FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN = 0x1, 0x2


def host_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def unpacked_archive(pkg_bytes):
    """The payload decoded on the host, independently of the installer."""
    return Package.parse(pkg_bytes).archive()


def directory(archive):
    """(name, flags) of each used slot of the archive's directory."""
    return [(slot.name.decode("cp1252"), slot.flags) for slot in read_directory(archive)]


def grant_args(path):
    return '"%s" /g "Everyone":c /e' % path


def is_double(entry):
    """The entries taken from the doubles' files are program images, which
    get no grant; the others are texts."""
    return not isinstance(entry[1], (bytes, bytearray))


class ArchArgs:
    arch = 32


class SilentPayload(ArchArgs):
    """One silent run of the 32-slot package over prepared targets."""

    @classmethod
    def setUpClass(cls):
        class_workspace(cls)
        cls.entries = standard_entries(cls.env, extras=False)
        cls.pkg = build_package(cls.tmp.name, cls.entries, resource_text(setupdir=SETUPDIR_TEXT, config=None))
        cls.pkg_bytes = host_bytes(cls.pkg)
        cls.p = p = class_prefix(cls, arch=cls.arch)
        cls.setup_dir = p.program_files + SETUPDIR_TAIL
        cls.kept_before = b"the user's own settings\r\n"
        p.write(cls.target(KEPT), cls.kept_before)
        # Wine's attrib applies one switch per call.
        for switch in ("+h", "+r"):
            r = p.run("C:\\windows\\system32\\attrib.exe", [switch, cls.target(KEPT)])
            assert r.rc == 0, r
        cls.kept_attrs = p.attrs(cls.target(KEPT))
        p.write(cls.target(READ_ONLY), b"an older page")
        p.run("C:\\windows\\system32\\attrib.exe", ["+r", cls.target(READ_ONLY)])
        cls.read_only_attrs = p.attrs(cls.target(READ_ONLY))
        cls.result = p.run(cls.pkg, "-s", timeout=300)
        cls.settled = p.settle()
        cls.system_dir = p.info()["system"]
        cls.log = p.recorded(by_start=True)

    @classmethod
    def target(cls, name):
        return name.replace("$setupdir", cls.setup_dir).replace("$windows", cls.p.windows_dir)

    def test_exit_code(self):
        self.assertFalse(self.result.crashed, self.result)
        self.assertEqual(self.result.rc, 0, self.result)
        self.assertTrue(self.settled, "helper processes still running")

    def test_package_has_the_shipped_layout(self):
        # The fixture itself: the 32 slots with their names and switches.
        flags = {"": 0, "/AUTORUN /CORE": FLAG_AUTORUN | FLAG_CORE, "/SETTINGS": FLAG_SETTINGS}
        self.assertEqual(directory(unpacked_archive(self.pkg_bytes)),
                         [(name, flags[sw]) for name, sw in ARCHIVE_TABLE])

    def test_every_file_written_byte_for_byte(self):
        sizes = {}
        for entry in self.entries:
            name = entry[0]
            if name == KEPT:
                continue
            with self.subTest(entry=name):
                got = self.p.read(self.target(name))
                self.assertIsNotNone(got, "missing")
                self.assertEqual(got, entry_bytes(entry))
                sizes[name] = len(got)
        self.assertEqual(sizes[EMPTY_FILE], 0)
        self.assertGreater(sizes[BIG_FILE], 1 << 20)
        self.assertTrue(self.p.exists(self.p.windows_dir + "\\ZIZIV.exe"))

    def test_installation_folder_from_the_setupdir_text(self):
        self.assertTrue(os.path.isdir(self.p.win_to_host(self.setup_dir)))
        # The records of the completion path carry the folder the run used.
        self.assertEqual(self.p.reg(KAOSTRAS, NAME), self.setup_dir)

    def test_settings_file_kept_or_written(self):
        self.assertEqual(self.kept_attrs & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
                         FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN)
        self.assertEqual(self.p.read(self.target(KEPT)), self.kept_before)
        self.assertEqual(self.p.attrs(self.target(KEPT)), self.kept_attrs)
        written = [e for e in self.entries if e[0] == WRITTEN_SETTINGS][0]
        self.assertEqual(self.p.read(self.target(WRITTEN_SETTINGS)), entry_bytes(written))

    def test_read_only_file_replaced(self):
        self.assertTrue(self.read_only_attrs & FILE_ATTRIBUTE_READONLY, self.read_only_attrs)
        self.assertFalse(self.p.attrs(self.target(READ_ONLY)) & FILE_ATTRIBUTE_READONLY)

    def test_working_files(self):
        self.assertEqual(self.p.read(TEMP_DIR + "\\dariza.tmp"), unpacked_archive(self.pkg_bytes))
        self.assertEqual(self.p.read(TEMP_DIR + "\\dariza.exe"), self.pkg_bytes)
        self.assertEqual(self.p.read(TEMP_DIR + "\\Ostrares.dll"), Package.parse(self.pkg_bytes).library)

    def test_one_grant_per_written_file_but_the_images(self):
        cacls = (self.system_dir + "\\cacls.exe").lower()
        payload = {self.target(e[0]).lower() for e in self.entries}
        got = []
        for r in self.log:
            if r["tool"] != "cacls.exe" or r["event"] != "run":
                continue
            prog, _, rest = r["cmdline"].partition('" ')
            self.assertEqual(prog.strip('"').lower(), cacls, r["cmdline"])
            path = rest.split('"')[1]
            if path.lower() in payload:
                got.append(rest)
        # Each grant runs hidden in its own process, unwaited: the log is
        # ordered by each process's creation time, the order of starting.
        want = [grant_args(self.target(e[0])) for e in self.entries if e[0] != KEPT and not is_double(e)]
        self.assertEqual(got, want)
        self.assertTrue([e for e in self.entries if is_double(e)])


class SilentPayload32(SilentPayload, unittest.TestCase):
    arch = 32


class SilentPayload64(SilentPayload, unittest.TestCase):
    arch = 64


class LockedTarget(ArchArgs):
    """A target held open without sharing by another process: skipped,
    every other file written, the restart scheduled."""

    def test_locked_file_skipped_and_restart_scheduled(self):
        env = Env()
        env.require(env.setup_exe, env.pack)
        with tempfile.TemporaryDirectory() as tmp, Prefix(arch=self.arch) as p:
            entries = standard_entries(env, extras=False)
            pkg = build_package(tmp, entries, resource_text(setupdir=SETUPDIR_TEXT, config=None))
            setup_dir = p.program_files + SETUPDIR_TAIL
            target = lambda name: name.replace("$setupdir", setup_dir).replace("$windows", p.windows_dir)  # noqa
            p.write(target(LOCKED), b"the running copy")
            lock = p.lock_file(target(LOCKED))
            r = p.run(pkg, "-s -f2" + RESULT, timeout=300)
            p.settle()
            lock.stop()
            self.assertFalse(r.crashed, r)
            self.assertEqual(r.rc, 0, r)
            self.assertEqual(p.read(RESULT), b"[ResponseResult]\r\nResultCode=-1\r\n")
            self.assertEqual(p.read(target(LOCKED)), b"the running copy")
            for entry in entries:
                if entry[0] != LOCKED:
                    with self.subTest(entry=entry[0]):
                        self.assertEqual(p.read(target(entry[0])), entry_bytes(entry))
            granted = [rec["cmdline"] for rec in p.recorded("cacls.exe", "run")]
            self.assertFalse([c for c in granted if target(LOCKED).lower() in c.lower()], granted)
            self.assertEqual(len(granted), len([e for e in entries if not is_double(e)]) - 1, granted)
            self.assertEqual(p.reg(RUNONCE, "dariza"), '"%s\\dariza.exe" -reboot "%s"' % (TEMP_DIR, setup_dir))


class LockedTarget32(LockedTarget, unittest.TestCase):
    arch = 32


class LockedTarget64(LockedTarget, unittest.TestCase):
    arch = 64


class ExistingInstallation(ArchArgs):
    """A first silent run over a registered installation, then the
    continuation run that its RunOnce value names."""

    def test_restart_signals_then_continuation(self):
        env = Env()
        env.require(env.setup_exe, env.pack)
        with tempfile.TemporaryDirectory() as tmp, Prefix(arch=self.arch, graphics="null") as p:
            entries = standard_entries(env, extras=False)
            pkg = build_package(tmp, entries, resource_text(setupdir=SETUPDIR_TEXT, config=None))
            existing = "C:\\Existing Filter"
            marker = existing + "\\reboot"
            p.write(existing + "\\OstraSvr.log", b"")
            p.reg_set(KAOSTRAS, NAME, existing + "\\")

            first = p.run(pkg, "-s", timeout=300)
            p.settle()
            self.assertFalse(first.crashed, first)
            self.assertEqual(first.rc, 0, first)
            self.assertTrue(p.atom("RAZ_REBOOT"))
            self.assertEqual(p.read(marker), b"")
            # Silent mode still writes what it can, into the registered folder.
            self.assertEqual(p.read(existing + "\\Setup.ini"),
                             entry_bytes([e for e in entries if e[0] == WRITTEN_SETTINGS][0]))
            command = p.reg(RUNONCE, "dariza")
            self.assertEqual(command, '"%s\\dariza.exe" -reboot "%s"' % (TEMP_DIR, existing))

            # The product ignores the request to quit: ten requests, then on.
            window = p.start_window_double(ignore_quit=True, seconds=60)
            p.clear_recorded()
            cont = p.run(TEMP_DIR + "\\dariza.exe", cmdline=command, timeout=300)
            p.settle()
            quits = p.recorded("ostrasvr.exe", "WM_QUIT")
            window.stop()
            self.assertFalse(cont.crashed, cont)
            self.assertEqual(cont.rc, 2, cont)
            self.assertEqual([q["extra"]["wparam"] for q in quits], ["-1"] * 10)
            self.assertFalse(p.exists(marker))

            # A product that quits on the first request gets just that one.
            p.write(marker, b"")
            window = p.start_window_double(ignore_quit=False, seconds=60)
            p.clear_recorded()
            cont = p.run(TEMP_DIR + "\\dariza.exe", cmdline=command, timeout=300)
            p.settle()
            window.stop()
            self.assertEqual(cont.rc, 2, cont)
            self.assertEqual(len(p.recorded("ostrasvr.exe", "WM_QUIT")), 1)
            self.assertFalse(p.exists(marker))


class ExistingInstallation32(ExistingInstallation, unittest.TestCase):
    arch = 32


class ExistingInstallation64(ExistingInstallation, unittest.TestCase):
    arch = 64


class TruncatedPayload(ArchArgs):
    """A payload block cut short (the trailer says so): decoding fails, the
    run ends with exit code 1 and an empty "dariza.tmp", nothing installed."""

    def test_fails_with_empty_archive(self):
        env = Env()
        env.require(env.setup_exe, env.pack)
        with tempfile.TemporaryDirectory() as tmp, Prefix(arch=self.arch) as p:
            pkg = build_package(tmp, standard_entries(env, extras=False), resource_text(setupdir=SETUPDIR_TEXT))
            # Without the builder's digest, which would refuse the package
            # before its payload is decoded.
            built = without_digest(Package.parse(host_bytes(pkg)), linked_stub(env))
            data = built.with_field("payload_size", built.trailer.payload_size // 2)
            cut = os.path.join(tmp, "cut.exe")
            with open(cut, "wb") as f:
                f.write(data)
            r = p.run(cut, "-s", timeout=300)
            p.settle()
            self.assertFalse(r.crashed, r)
            self.assertEqual(r.rc, 1, r)
            self.assertEqual(p.read(TEMP_DIR + "\\dariza.tmp"), b"")
            self.assertFalse(p.exists(p.program_files + SETUPDIR_TAIL))
            self.assertFalse(p.exists(p.windows_dir + "\\ZIZIV.exe"))
            self.assertEqual(p.recorded(), [])


class TruncatedPayload32(TruncatedPayload, unittest.TestCase):
    arch = 32


class TruncatedPayload64(TruncatedPayload, unittest.TestCase):
    arch = 64


if __name__ == "__main__":
    unittest.main()
