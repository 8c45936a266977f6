"""Who may write what the installer leaves, read from the grant commands the
recorders saw and from the step log: no grant for a program image of the
payload, whatever its name (an image named .dat included), while a text
named .dll keeps its grant; no grant on the installation folder, the data
files the product writes later made and granted one by one (never through
a link or a file with other names); the password files granted as before.
With "unsafegrants=1" the grants for everything come back, and the builder
and verify warn of it."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from steplog import WORK_LOG, sections, texts  # noqa: E402

SETUPDIR_TAIL = "\\Lantern Grants"
DRIVERS = ["$setupdir\\ostdrv.sys", "$setupdir\\ostfs.sys", "$setupdir\\ostfs64.sys", "$setupdir\\OstNokl.sys",
           "$setupdir\\OstNokl64.sys"]
LIBRARIES = ["$setupdir\\Flt.dll", "$setupdir\\flt64.dll"]
IMAGE_NAMED_DAT = "$setupdir\\engine.dat"
TEXT_NAMED_DLL = "$setupdir\\notes.dll"
TEXT_WITH_MZ = "$setupdir\\mz.txt"
LATER_DATA = ["commend.ini", "Ostras.tdb"]
UNSAFE_WARNING = ("unsafegrants=1 is set: the installer grants Everyone change access to every payload file, "
                  "the service's program and the drivers included, and to the installation folder")


def header_image(name):
    """The headers of a program image and no more: what the content test
    looks at, but nothing Wine's loader would map (the drivers are started)."""
    head = bytearray(0x200)
    head[0:2] = b"MZ"
    head[0x3C:0x40] = (0x80).to_bytes(4, "little")
    head[0x80:0x84] = b"PE\0\0"
    return bytes(head) + ("%s: the rest of a driver\r\n" % name).encode("cp1252")


def grant_entries(env):
    """The standard entries with every driver and library a program image,
    plus an image named .dat, a text named .dll and a text that starts
    with MZ; and the set of targets that are images."""
    real_image = env.double("faceprobe.exe")  # a program nobody runs here
    entries = []
    for target, src, switches in standard_entries(env):
        if target in DRIVERS:
            src = header_image(target)
        elif target in LIBRARIES:
            src = real_image
        entries.append((target, src, switches))
    entries += [(IMAGE_NAMED_DAT, real_image, ""), (TEXT_NAMED_DLL, filler(TEXT_NAMED_DLL), ""),
                (TEXT_WITH_MZ, b"MZ is not a program header in this file.\r\n" + b"." * 200, "")]
    # The doubles (host paths) are real images; so are the header-only drivers.
    images = {t for t, src, _ in entries if not isinstance(src, (bytes, bytearray))} | set(DRIVERS)
    return entries, images


def grant(cacls, path):
    return '"%s" "%s" /g "Everyone":c /e' % (cacls, path)


class GrantRun:
    """One silent run of the grant package; `extra_lines` end the resource
    text, `prepare(cls, p)` runs on the prefix before the installer."""
    arch = 32
    extra_lines = ()

    @classmethod
    def prepare(cls, p):
        pass

    @classmethod
    def setUpClass(cls):
        cls.env = Env()
        cls.env.require(cls.env.setup_exe, cls.env.pack)
        cls.tmp = tempfile.TemporaryDirectory()
        cls.entries, cls.images = grant_entries(cls.env)
        cls.pkg = build_package(cls.tmp.name, cls.entries,
                                resource_text(setupdir="$pf" + SETUPDIR_TAIL, tail=cls.extra_lines))
        cls.prefix = Prefix(arch=cls.arch)
        cls.p = p = cls.prefix.__enter__()
        try:
            cls.setup_dir = p.program_files + SETUPDIR_TAIL
            cls.prepare(p)
            cls.result = p.run(cls.pkg, "-s", timeout=300)
            cls.settled = p.settle()
            cls.cacls = p.info()["system"] + "\\cacls.exe"
            cls.grants = [r["cmdline"] for r in p.recorded("cacls.exe", "run", by_start=True)]
            found = sections(p.read(WORK_LOG))
            cls.log_section = found[-1] if found else []
        except BaseException:
            cls.prefix.__exit__(None, None, None)
            cls.tmp.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.prefix.__exit__(None, None, None)
        cls.tmp.cleanup()

    def target(self, name):
        return name.replace("$setupdir", self.setup_dir).replace("$windows", self.p.windows_dir)

    def lines(self):
        return texts(self, self.log_section)

    def product_grants(self, *paths):
        return [grant(self.cacls, path) for path in paths + (self.setup_dir + "\\Eleathe.bmp",
                                                              self.p.windows_dir + "\\Retafte.bmp")]

    def test_installed(self):
        self.assertFalse(self.result.crashed, self.result)
        self.assertEqual(self.result.rc, 0, self.result)
        self.assertTrue(self.settled, "helper processes still running")
        for entry in self.entries:
            with self.subTest(entry=entry[0]):
                self.assertEqual(self.p.read(self.target(entry[0])), entry_bytes(entry))
        # The service's program, written without a grant, still installs and runs it.
        self.assertEqual(self.p.service("kaOstrasService")["state"], "RUNNING")


class SafeGrants(GrantRun):

    def test_grants_in_the_order_they_were_started(self):
        data = [grant(self.cacls, self.target(t)) for t, _, _ in self.entries if t not in self.images]
        later = [self.setup_dir + "\\" + f for f in LATER_DATA]
        # The per-file grants of the data files, then in the folder's place
        # the two data files the product writes later, then the password files.
        self.assertEqual(self.grants, data + self.product_grants(*later))

    def test_no_grant_names_an_image_or_the_folder(self):
        named = {g.split('"')[3].lower() for g in self.grants}
        images = {self.target(t).lower() for t in self.images} | {self.setup_dir.lower()}
        self.assertEqual(sorted(named & images), [])
        texts = {self.target(t).lower()
                 for t in (TEXT_NAMED_DLL, TEXT_WITH_MZ, "$setupdir\\OstAbout.exe", "$windows\\ZIZIV.exe")}
        self.assertEqual(sorted(texts - named), [])

    def test_later_data_files_made_empty(self):
        for f in LATER_DATA:
            with self.subTest(file=f):
                self.assertEqual(self.p.read(self.setup_dir + "\\" + f), b"")

    def test_step_log_names_each_files_grant(self):
        lines = self.lines()
        for t, _, _ in self.entries:
            why = ("no grant, a program image (MZ and PE headers) keeps the folder's access" if t in self.images
                   else "change access for Everyone")
            with self.subTest(entry=t):
                self.assertIn("file %s: %s" % (self.target(t), why), lines)
        self.assertTrue(any(l.startswith("installation folder %s: no grant" % self.setup_dir) for l in lines), lines)
        for f in LATER_DATA:
            self.assertIn("data file %s\\%s: made empty; change access for Everyone" % (self.setup_dir, f), lines)


class SafeGrants32(SafeGrants, unittest.TestCase):
    arch = 32


class SafeGrants64(SafeGrants, unittest.TestCase):
    arch = 64


class DataFilesThereAlready(GrantRun, unittest.TestCase):
    """commend.ini is there with the product's settings: kept and granted.
    Ostras.tdb is a second name of a file outside the folder: a grant on it
    would reach that file, so it gets none."""

    @classmethod
    def prepare(cls, p):
        p.write(cls.setup_dir + "\\commend.ini", b"[product]\r\nmode=1\r\n")
        p.write("C:\\elsewhere.txt", b"not the product's")
        os.link(p.win_to_host("C:\\elsewhere.txt"), os.path.join(p.win_to_host(cls.setup_dir), "Ostras.tdb"))

    def test_kept_and_granted_or_refused(self):
        self.assertEqual(self.p.read(self.setup_dir + "\\commend.ini"), b"[product]\r\nmode=1\r\n")
        self.assertEqual(self.p.read("C:\\elsewhere.txt"), b"not the product's")
        self.assertEqual(self.grants[-3:], self.product_grants(self.setup_dir + "\\commend.ini"))
        self.assertFalse([g for g in self.grants if "ostras.tdb" in g.lower() or "elsewhere" in g.lower()],
                         self.grants)
        lines = self.lines()
        self.assertIn("data file %s\\commend.ini: there already; change access for Everyone" % self.setup_dir, lines)
        self.assertIn("data file %s\\Ostras.tdb: there already, a file with other names (hard links); no grant"
                      % self.setup_dir, lines)


class UnsafeGrants(GrantRun, unittest.TestCase):
    """"unsafegrants=1": every written file and the folder are granted, as
    before; nothing is made in the folder; build and verify warn."""
    extra_lines = ("unsafegrants=1",)

    def test_every_file_and_the_folder_granted(self):
        every = [grant(self.cacls, self.target(t)) for t, _, _ in self.entries]
        self.assertEqual(self.grants, every + self.product_grants(self.setup_dir))
        for f in LATER_DATA:
            self.assertFalse(self.p.exists(self.setup_dir + "\\" + f), f)
        lines = self.lines()
        self.assertIn("file %s: change access for Everyone, a program image granted because unsafegrants=1"
                      % self.target("$setupdir\\OstSrv.exe"), lines)
        self.assertTrue(any(re.match(r"^unsafegrants=1: .*\(unsafe\)$", l) for l in lines), lines)
        # The folder got its own list first; the described grant is added to it, and the log says why.
        made = lines.index("installation folder %s: made with its own access list "
                           "(D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU))" % self.setup_dir)
        granted = lines.index("installation folder %s: change access for Everyone, inherited by its files, "
                              "because unsafegrants=1" % self.setup_dir)
        self.assertLess(made, granted)

    def test_builder_and_verify_warn(self):
        verify = subprocess.run([self.env.pack, "verify", self.pkg], capture_output=True, text=True, timeout=120)
        self.assertEqual(verify.returncode, 0, verify)
        self.assertIn("\nwarning: " + UNSAFE_WARNING, verify.stdout)
        self.assertTrue(verify.stdout.endswith("OK\n"), verify.stdout)
        # The same inputs built again: the build's own warning.
        base = os.path.dirname(self.pkg)
        build = subprocess.run([self.env.pack, "build", "--stub", self.env.setup_exe,
                                "--files", os.path.join(base, "files.lst"),
                                "--resource-text", os.path.join(base, "resource.txt"),
                                "--reference-library", self.env.resdll, "--unsigned-tail",
                                "--output", os.path.join(base, "again.exe")],
                               capture_output=True, text=True, timeout=300)
        self.assertEqual(build.returncode, 0, build)
        self.assertIn("dariza-pack build: warning: " + UNSAFE_WARNING, build.stderr)


if __name__ == "__main__":
    unittest.main()
