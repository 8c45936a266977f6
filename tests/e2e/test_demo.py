"""The demo product: its installer builds reproducibly, and the main
command's installation and report (examples/demo/demo.py, which
scripts/demo.sh runs after building) show the installed product."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ARCHIVE_TABLE, Env  # noqa: E402
from test_wizard_pictures import Screen  # noqa: E402

DEMO = None
NAME = "Lantern Guard"


def setUpModule():
    global ENV, WORK, DIST, DEMO
    ENV = Env()
    ENV.require(ENV.setup_exe, ENV.resdll, ENV.pack)
    WORK = tempfile.mkdtemp(prefix="demo-", dir=ENV.build)
    # The project names ../../dist: give it this build's deliverables there.
    DIST = os.path.join(WORK, "dist")
    os.makedirs(DIST)
    for src, name in ((ENV.setup_exe, "setup.exe"), (ENV.resdll, "OstraRes.dll"), (ENV.pack, "dariza-pack")):
        os.symlink(src, os.path.join(DIST, name))
    sys.path.insert(0, os.path.join(ENV.src, "examples", "demo"))
    import demo
    DEMO = demo


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


class Build(unittest.TestCase):
    def test_builds_twice_byte_identically_and_verifies(self):
        images = []
        for run in ("one", "two"):
            out = os.path.join(WORK, run, "demo")
            DEMO.stage(out, ENV.doubles)
            installer, verdict, code = DEMO.build(out, ENV.pack)
            self.assertEqual(code, 0, verdict)
            with open(installer, "rb") as f:
                images.append(f.read())
        self.assertEqual(len(images[0]), len(images[1]))
        self.assertTrue(images[0] == images[1], "two builds of the demo differ")

        listing = subprocess.run([ENV.pack, "list", installer], capture_output=True, text=True, timeout=60)
        self.assertEqual(listing.returncode, 0, listing.stderr)
        for target, _ in ARCHIVE_TABLE + [("$setupdir\\update.exe", ""), ("$setupdir\\OstraObj.dll", "")]:
            self.assertIn(target, listing.stdout)


class MainCommand(unittest.TestCase):
    def run_demo(self, arch):
        out = os.path.join(WORK, "main%d" % arch, "demo")
        r = subprocess.run([sys.executable, os.path.join(ENV.src, "examples", "demo", "demo.py"), "--build",
                            ENV.build, "--dist", DIST, "--out", out, "--arch", str(arch)],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
        shutil.rmtree(os.path.join(out, "prefix"), ignore_errors=True)
        return r.stdout

    def section(self, report, title):
        """The lines of one "== title" section of the report."""
        lines, inside = [], False
        for line in report.splitlines():
            if line.startswith("== "):
                inside = line[3:].startswith(title)
            elif inside:
                lines.append(line.strip())
        self.assertTrue(lines, "no section %r in the report:\n%s" % (title, report))
        return lines

    def test_report_shows_the_installed_product(self):
        for arch in (32, 64):
            with self.subTest(arch=arch):
                report = self.run_demo(arch)
                pf = "C:\\Program Files (x86)" if arch == 64 else "C:\\Program Files"
                setup_dir = pf + "\\" + NAME
                self.assertIn("dariza-pack verify: OK", report)
                self.assertIn("in a %d-bit prefix: exit code 0" % arch, report)
                self.assertEqual(self.section(report, "Result file"), ["[ResponseResult]", "ResultCode=0"])

                files = {l.split()[0] for l in self.section(report, "Files in " + setup_dir)}
                expected = {t.split("\\", 1)[1] for t, _ in ARCHIVE_TABLE if t.startswith("$setupdir")}
                # With the two data files the product writes later, made empty.
                self.assertEqual(files, expected | {"update.exe", "OstraObj.dll", "commend.ini", "Ostras.tdb"})
                self.assertRegex("\n".join(self.section(report, "In the Windows folder")),
                                 r"C:\\windows\\ZIZIV\.exe: \d+ bytes")

                registry = self.section(report, "Registry")
                self.assertIn("%s = %r" % (NAME, setup_dir), registry)
                # "school" is "2": the entry in the list of programs, its command quoted.
                entry = registry[registry.index("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\%s:" % NAME) + 1:]
                for line in ("UninstallString = %r" % ('"%s\\uninst.exe"' % setup_dir),
                             "DisplayVersion = '2.4.1.7'", "InstallLocation = %r" % setup_dir):
                    self.assertIn(line, entry[:7])
                self.assertEqual(registry.count("(default) = 'Service'"), 2)
                command = self.section(report, "The uninstall entry's command")
                self.assertEqual(command, ['"%s\\uninst.exe": exit code 0; the stand-in uninst.exe ran as: '
                                           '"%s\\uninst.exe"' % (setup_dir, setup_dir)])

                # The sizes in plain words: the file shipped, what it unpacks to.
                sizes = self.section(report, "Installer")
                self.assertRegex(sizes[0], r"^setup-demo\.exe: \d+ bytes, the one file that is shipped and run$")
                self.assertRegex(sizes[2], r"^the compressed files unpack to an archive of \d+ bytes: 34 files and "
                                           r"their 4,608-byte directory$")

                services = {l.split()[0]: l for l in self.section(report, "Services")}
                self.assertRegex(services["kaOstrasService"], r"own process .* RUNNING ")
                drivers = (["ostFS", "ostNokl"], ["ostdrv", "ostFS", "ostNokl"])[arch == 32]
                for name in drivers:
                    self.assertRegex(services[name], r"kernel driver +automatic .*group System Reserved")
                if arch == 64:
                    self.assertIn("(not installed)", services["ostdrv"])
                    self.assertIn("ostfs64.sys", services["ostFS"])

                links = self.section(report, "Shortcuts in")
                # Every link starts the assistant (the shell may resolve its
                # bare name to the Windows folder) with its tool number.
                targets = {}
                for l in links:
                    name, _, target = l.partition(" -> ")
                    path, number, icon = target.split(" ", 2)
                    self.assertRegex(path, r"^(C:\\windows\\)?ZIZIV\.exe$")
                    targets[name.strip()] = (number, icon)
                self.assertEqual(targets, {
                    "Help.lnk": ("2", "(icon 2)"),
                    "Review URL Log.lnk": ("4", "(icon 4)"),
                    NAME + " Setings.lnk": ("3", "(icon 3)"),
                    "Run " + NAME + ".lnk": ("6", "(icon 6)"),
                    "Uninstall " + NAME + ".lnk": ("1", "(icon 1)"),
                })

                log = "\n".join(self.section(report, "What the installer asked"))
                self.assertIn('"%s\\update.exe" -C' % setup_dir, log)
                self.assertIn("DllRegisterServer", log)
                self.assertIn("control  [code=134 state=RUNNING]", log)

                # Where the step log is, and how the run ended.
                self.assertIn("== Step log C:\\windows\\temp\\dariza\\setup.log (last 15 of ", report)
                steps = self.section(report, "Step log")
                self.assertEqual(len(steps), 15)
                self.assertRegex(steps[-1], r"^\d+  exit code 0$")
                # The command worker may still log a start after the main
                # thread's last step; the process waits for it before it ends.
                main_steps = [l for l in steps if "  command started, process " not in l]
                self.assertRegex(main_steps[-2], r"^\d+  completion path done$")
                self.assertRegex(report, r"the step log: \S+/prefix/drive_c/windows/temp/dariza/setup\.log")


class WizardCommand(unittest.TestCase):
    """`scripts/demo.sh --wizard`, a command of the README: the same
    demo.py it runs after building, walking every page of the demo's
    wizard (its password page included) on Wine's virtual desktop."""

    def test_walks_every_page_and_shoots_each_with_its_title_bar(self):
        out = os.path.join(WORK, "wizard", "demo")
        r = subprocess.run([sys.executable, os.path.join(ENV.src, "examples", "demo", "demo.py"), "--build",
                            ENV.build, "--dist", DIST, "--out", out, "--wizard"],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=600)
        self.assertEqual(r.returncode, 0, r.stdout[-3000:] + r.stderr[-3000:])
        shots = re.findall(r"^  page (\d) \((\w+)\): (\S+\.png)$", r.stdout, re.M)
        self.assertEqual([(int(n), name) for n, name, _ in shots], list(DEMO.WIZARD_PAGES))
        self.assertEqual(sorted(os.listdir(os.path.join(out, "screens"))),
                         sorted(os.path.basename(path) for _, _, path in shots))
        self.assertIn("setup-demo.exe through its wizard in a 32-bit prefix", r.stdout)
        # Installed where the wizard proposed, and the password typed never shown.
        self.assertIn("== Files in C:\\Program Files\\" + NAME + "\n", r.stdout)
        self.assertNotIn(DEMO.DEMO_PASSWORD, r.stdout + r.stderr)

        # Each shot shows the window's frame: the row of its title bar,
        # above the client area, is drawn, not the desktop behind it.
        x, y = map(int, re.search(r"its client area at (\d+),(\d+)\)", r.stdout).groups())
        for _, name, path in shots:
            with self.subTest(page=name):
                screen = Screen(path)
                desktop = screen.pixel(2, 2)
                caption = {screen.pixel(x + dx, y - 10) for dx in range(40, 300, 4)}
                self.assertNotIn(desktop, caption)
                self.assertEqual(desktop, screen.pixel(x - 40, y - 10))
        shutil.rmtree(os.path.join(out, "prefix"), ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
