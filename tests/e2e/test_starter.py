"""A new product as a release engineer starts one: `dariza-pack new` writes
a project into an empty folder, `build --project` builds it as it is (the
quoted output "out/setup.exe", its folder made), `verify` passes it without
a warning, and the installer installs, silently and through the wizard,
whose pages show the starter's texts and never a component's name. A
screenshot of every page goes to <build>/artefacts/wizard/starter-*.png.
The Windows builder, under 64-bit Wine, writes the same project and builds
the same installer from it.

The builder runs alone in a folder of its own, as a release engineer copies
it: the stub and the library it builds with are the ones built into it."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from test_wizard_support import WizardRun, windows  # noqa: E402
from winprefix import plain_prefix64  # noqa: E402

NAME = "My Product"
CAPTION = "Install " + NAME
# What shows when a text has no caption line: the form's design caption,
# the components' names and the buttons' design captions.
COMPONENTS = ("NB", "HeadPanel", "LeftImage", "HeadImage", "PageLabel", "DescLabel", "HeadBevel", "License",
              "Welcome1", "Welcome2", "WelcomeShape", "FolderIcon", "Folder2", "FolderEdit", "FolderInstalled",
              "FolderButton", "InstallLabel", "InstallPB", "PassLabel", "Password1", "Password2", "PassEdit",
              "PassAgainEdit", "RebootCheck", "BottomBevel", "PrevButton", "NextButton", "CancelButton", "Complete")
DESIGN = {n.lower() for n in COMPONENTS + ("SetupForm", "Select...", "Previous", "Next", "Cancel")}


def pack(env, *args, cwd=None):
    return subprocess.run([env.release_pack] + list(args), capture_output=True, text=True, timeout=300,
                          stdin=subprocess.DEVNULL, cwd=cwd)


def setUpModule():
    global ENV, WORK, PROJECT, INSTALLER, PREFIX64
    ENV = Env()
    ENV.require(ENV.pack, os.path.join(ENV.doubles, "wizdriver.exe"))
    WORK = tempfile.mkdtemp(prefix="starter-", dir=ENV.build)
    PREFIX64 = os.path.join(ENV.build, "wine", "pack64-starter")
    release = os.path.join(WORK, "release")
    os.makedirs(release)
    shutil.copy2(ENV.pack, release)
    ENV.release_pack = os.path.join(release, os.path.basename(ENV.pack))
    r = pack(ENV, "new", "product", cwd=WORK)
    if r.returncode != 0:
        raise AssertionError("new: %s%s" % (r.stdout, r.stderr))
    PROJECT = os.path.join(WORK, "product", "setup.project")
    r = pack(ENV, "build", "--project", PROJECT)
    if r.returncode != 0:
        raise AssertionError("build: %s%s" % (r.stdout, r.stderr))
    INSTALLER = os.path.join(WORK, "product", "out", "setup.exe")


def tearDownModule():
    if os.path.exists(os.path.join(PREFIX64, "system.reg")):
        subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=wine64_env(), stderr=subprocess.DEVNULL)
    shutil.rmtree(WORK, ignore_errors=True)


WINE64 = "/usr/lib/wine/wine64"
PREFIX64 = None


def wine64_env():
    env = dict(os.environ, WINEPREFIX=PREFIX64, WINEARCH="win64", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    env.pop("DISPLAY", None)
    return env


class Builds(unittest.TestCase):

    def test_verify_passes_the_starter_without_a_warning(self):
        r = pack(ENV, "verify", INSTALLER)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(r.stdout.splitlines()[-1], "OK")
        self.assertNotIn("warning", r.stdout)

    def test_verify_warns_of_a_missing_caption_line_and_still_passes(self):
        with open(os.path.join(WORK, "product", "resource.txt"), "rb") as f:
            text = f.read()
        lines = [l for l in text.split(b"\r\n") if not l.startswith(b"#setup_Welcome1=")]
        self.assertEqual(len(lines), text.count(b"\r\n"))
        other = os.path.join(WORK, "without-title")
        shutil.copytree(os.path.join(WORK, "product"), other, ignore=shutil.ignore_patterns("out"))
        with open(os.path.join(other, "resource.txt"), "wb") as f:
            f.write(b"\r\n".join(lines))
        self.assertEqual(pack(ENV, "build", "--project", os.path.join(other, "setup.project")).returncode, 0)
        r = pack(ENV, "verify", os.path.join(other, "out", "setup.exe"))
        self.assertEqual(r.returncode, 0, r.stdout)
        out = r.stdout.splitlines()
        self.assertEqual(out[-1], "OK")
        self.assertEqual([l for l in out if l.startswith("warning")],
                         ['warning: no caption line "#setup_Welcome1" (welcome page): the title reads "Welcome1"'])


class OnWindows(unittest.TestCase):

    def test_the_windows_builder_writes_and_builds_the_same_project(self):
        ENV.require(ENV.pack_exe, WINE64)
        plain_prefix64(PREFIX64, wine64_env())
        exe = os.path.join(WORK, "release-windows", "dariza-pack.exe")
        os.makedirs(os.path.dirname(exe))
        shutil.copy2(ENV.pack_exe, exe)
        for args in (["new", "winproduct"], ["build", "--project", "winproduct\\setup.project", "--quiet"]):
            r = subprocess.run([WINE64, exe] + args, cwd=WORK, env=wine64_env(), capture_output=True, text=True,
                               timeout=600, stdin=subprocess.DEVNULL)
            self.assertEqual(r.returncode, 0, "%s: %s%s" % (args[0], r.stdout, r.stderr))
        names = sorted(os.listdir(os.path.join(WORK, "product")))
        self.assertEqual(sorted(os.listdir(os.path.join(WORK, "winproduct"))), names)
        self.assertIn("out", names)
        for name in [n for n in names if n != "out"] + ["out/setup.exe"]:
            with open(os.path.join(WORK, "product", name), "rb") as a, \
                    open(os.path.join(WORK, "winproduct", name), "rb") as b:
                self.assertTrue(a.read() == b.read(), "%s differs between the two builders" % name)


class Installs(unittest.TestCase):

    def test_silent_installation(self):
        with Prefix() as p:
            r = p.run(INSTALLER, "-s -f2C:\\result.ini", timeout=120)
            self.assertEqual(r.rc, 0, r)
            p.settle()
            folder = p.program_files + "\\" + NAME
            self.assertEqual(p.reg(r"HKLM\SOFTWARE\kaostras", NAME), folder)
            with open(os.path.join(WORK, "product", "readme.txt"), "rb") as f:
                self.assertEqual(p.read(folder + "\\readme.txt"), f.read())
            link = p.link("%s\\%s\\%s Read Me.lnk" % (p.common_programs, NAME, NAME))
            self.assertIsNotNone(link)
            self.assertEqual(link["path"].lower(), (folder + "\\readme.txt").lower())
            self.assertEqual(p.read("C:\\result.ini"), b"[ResponseResult]\r\nResultCode=0\r\n")

    def test_wizard_shows_the_starters_texts_on_every_page(self):

        def check(d, page, shot):
            self.assertEqual(d("window 30000"), CAPTION)
            shown = [w for w in windows(d) if w.shown]
            self.assertTrue(shown, page)
            for w in shown:
                self.assertNotIn(w.text.lower(), DESIGN, "%s: %r shows a component's name" % (page, w))
            wiz.shot("starter-" + shot)

        with WizardRun(self, INSTALLER) as wiz:
            d = wiz.d
            check(d, "welcome", "0-welcome")
            self.assertEqual(d("caption Welcome1"), "Welcome to %s Setup Wizard" % NAME)
            self.assertEqual(d("caption NextButton"), "&Next >")
            d("click NextButton")
            d("waitpage 1")
            check(d, "licence", "1-licence")
            self.assertEqual(d("caption PageLabel"), "License Agreement")
            self.assertTrue(d("caption License").startswith("LICENCE AGREEMENT\r\n"))
            d("click NextButton")
            d("waitpage 2")
            check(d, "destination", "2-destination")
            self.assertEqual(d("caption FolderEdit"), wiz.p.program_files + "\\" + NAME)
            self.assertEqual(d("caption NextButton"), "&Install")
            # No password page: the starter leaves it out ("initpwd=0").
            d("click NextButton")
            d("waitpage 5 120000")
            check(d, "completion", "5-complete")
            self.assertEqual(d("caption CancelButton"), "&Finish")
            d("click CancelButton")
            d("gone 120000")
            r = wiz.wait_exit()
            self.assertEqual(r.rc, 0, r)
            self.assertFalse(r.crashed, r)
            wiz.p.settle()
            self.assertEqual(wiz.p.reg(r"HKLM\SOFTWARE\kaostras", NAME), wiz.p.program_files + "\\" + NAME)


if __name__ == "__main__":
    unittest.main()
