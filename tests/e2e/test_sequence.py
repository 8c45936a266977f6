"""The installation sequence of a silent run on a clean 32-bit system, read
back from the prefix: result file, configuration command, registry records,
drivers, the product's service, shortcuts, COM registration, grants and
integrity levels, and the order in which the installer started them. Also a
result file that cannot be written, which must stop every system action."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403

RESULT = "C:\\r.ini"
GUID = "{6C1B1D4E-2F0A-4D39-9B1A-1E3C5D7F9A20}"
NAME = PRODUCT["name"]
KAOSTRAS = "HKLM\\SOFTWARE\\kaostras"
UNINSTALL = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\uninstall"
SAFEBOOT = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\%s\\kaOstrasService"
LOW_INTEGRITY = ["commend.ini", "Ostras.tdb", "Setup.ini", "sxdomain.dat", "ostrah.ini"]


def split_program(cmdline):
    """(program, rest) of a command line; the program may be quoted."""
    if cmdline.startswith('"'):
        end = cmdline.index('"', 1)
        return cmdline[1:end], cmdline[end + 1:].lstrip(" ")
    prog, _, rest = cmdline.partition(" ")
    return prog, rest


class CleanSilentRun(unittest.TestCase):
    """One silent run with "-f2" on a clean prefix; each test reads one
    aspect of what it left."""

    @classmethod
    def setUpClass(cls):
        class_workspace(cls)
        pkg = build_package(cls.tmp.name, standard_entries(cls.env), resource_text(guid=GUID))
        cls.p = class_prefix(cls, arch=32)
        # The configuration command (the update.exe recorder) notes
        # whether the result file was already there when it started.
        cls.result = cls.p.run(pkg, "-s -f2" + RESULT, timeout=300, env={"DARIZA_WATCH": RESULT})
        cls.settled = cls.p.settle()
        cls.setup_dir = cls.p.program_files + "\\Filter"
        cls.system_dir = cls.p.info()["system"]
        cls.log = cls.p.recorded(by_start=True)

    def events(self, tool, event=None):
        return [r for r in self.log if r["tool"] == tool and (event is None or r["event"] == event)]

    def one(self, tool, event):
        recs = self.events(tool, event)
        self.assertEqual(len(recs), 1, "%s/%s: %r" % (tool, event, recs))
        return recs[0]

    def test_exit_code_and_result_file(self):
        self.assertFalse(self.result.crashed, self.result)
        self.assertEqual(self.result.rc, 0, self.result)
        self.assertTrue(self.settled, "helper processes still running")
        self.assertEqual(self.p.read(RESULT), b"[ResponseResult]\r\nResultCode=0\r\n")

    def test_config_command_runs_after_the_result_file(self):
        run = self.one("update.exe", "run")
        self.assertEqual(run["cmdline"], '"%s\\update.exe" -C' % self.setup_dir)
        self.assertEqual(run["extra"].get("exists:" + RESULT), "1", run)

    def test_product_records(self):
        self.assertEqual(self.p.reg(KAOSTRAS, NAME), self.setup_dir)
        self.assertEqual(self.p.reg(KAOSTRAS + "\\" + NAME, "puid"), GUID)
        self.assertTrue(self.p.reg_exists("HKLM\\SOFTWARE\\OstraWatch"))
        # "school" is "0": the system's list of programs gets no entry.
        self.assertFalse(self.p.reg_exists(UNINSTALL + "\\" + NAME))

    def test_driver_services(self):
        for name, image in (("ostdrv", "ostdrv.sys"), ("ostFS", "ostfs.sys"), ("ostNokl", "ostnokl.sys")):
            with self.subTest(driver=name):
                s = self.p.service(name)
                self.assertIsNotNone(s, name)
                self.assertEqual((s["type"], s["start"], s["error"], s["group"]),
                                 (1, 2, 1, "System Reserved"))  # kernel driver, automatic, normal
                self.assertEqual(s["image"], self.setup_dir + "\\" + image)
                self.assertEqual(s["display"], name)

    def test_main_service(self):
        install = self.one("ostsrv.exe", "install")
        # Quoted, so the folder with a blank stays one argument.
        self.assertEqual(install["cmdline"], '"%s\\ostsrv.exe" /install /silent' % self.setup_dir)
        self.assertEqual(install["cwd"], self.setup_dir)
        self.assertEqual(install["extra"]["created"], "1")
        svc = self.p.service("kaOstrasService")
        self.assertIsNotNone(svc)
        self.assertEqual(svc["state"], "RUNNING")
        for mode in ("Minimal", "Network"):
            with self.subTest(safeboot=mode):
                self.assertEqual(self.p.reg_values(SAFEBOOT % mode), {"": "Service"})
        # The notification reaches the service once it has left start-pending.
        controls = [r["extra"] for r in self.events("ostsrv.exe", "control")]
        self.assertEqual(controls, [{"code": "134", "state": "RUNNING"}])

    def test_assistant_shortcuts(self):
        group = self.p.common_programs + "\\" + NAME
        expected = {"Help": 2, "Review URL Log": 4, NAME + " Setings": 3, "Run " + NAME: 6, "Uninstall " + NAME: 1}
        self.assertEqual(sorted(os.listdir(self.p.win_to_host(group))), sorted(n + ".lnk" for n in expected))
        for name, tool in expected.items():
            with self.subTest(link=name):
                link = self.p.link(group + "\\" + name + ".lnk")
                # The link names the assistant without a folder; the shell
                # resolves it to the copy in the Windows folder.
                self.assertEqual(link["iconpath"], "ZIZIV.exe")
                self.assertEqual(link["path"].lower(), (self.p.windows_dir + "\\ZIZIV.exe").lower())
                self.assertEqual((link["args"], link["icon"]), (str(tool), tool))
                self.assertEqual(link["workdir"], "")

    def test_com_registration_and_product_library(self):
        self.one("ostraobj.dll", "DllRegisterServer")
        self.assertEqual(self.events("ostraobj.dll", "DllUnregisterServer"), [])
        self.one("ostrar.dll", "attach")
        self.one("ostrar.dll", "detach")

    def grants(self):
        out = []
        for r in self.events("cacls.exe", "run"):
            prog, rest = split_program(r["cmdline"])
            out.append((prog.lower(), rest))
        return out

    def product_paths(self):
        """What the installer grants after the payload: the two data files
        the product writes later (in the folder's place: the folder itself
        gets no grant) and the password files."""
        return [self.setup_dir + "\\commend.ini", self.setup_dir + "\\Ostras.tdb",
                self.setup_dir + "\\Eleathe.bmp", self.p.windows_dir + "\\Retafte.bmp"]

    def test_grants_of_the_data_and_password_files(self):
        grants = self.grants()
        cacls = (self.system_dir + "\\cacls.exe").lower()
        for path in self.product_paths():
            with self.subTest(path=path):
                # Change access for Everyone, by the tool's full path.
                self.assertIn((cacls, '"%s" /g "Everyone":c /e' % path), grants)
        self.assertNotIn(self.setup_dir.lower(), [g[1].split('"')[1].lower() for g in grants])
        self.assertTrue(all(g[0] == cacls for g in grants), grants)

    def test_integrity_commands(self):
        icacls = (self.system_dir + "\\icacls.exe").lower()
        got = []
        for r in self.events("icacls.exe", "run"):
            prog, rest = split_program(r["cmdline"])
            got.append((prog.lower(), rest))
        # Started hidden and unwaited, each in its own process: the log is
        # ordered by each process's creation time, the order of starting.
        want = [(icacls, '"%s\\%s" /SetIntegrityLevel Level:L' % (self.setup_dir, f)) for f in LOW_INTEGRITY]
        self.assertEqual(got, want)

    def test_actions_in_the_order_of_the_sequence(self):
        seq = lambda tool, event: self.one(tool, event)["seq"]  # noqa: E731
        update = seq("update.exe", "run")
        register = seq("ostraobj.dll", "DllRegisterServer")
        attach, detach = seq("ostrar.dll", "attach"), seq("ostrar.dll", "detach")
        install = seq("ostsrv.exe", "install")
        running = seq("ostsrv.exe", "running")
        notify = seq("ostsrv.exe", "control")
        self.assertLess(update, register)
        self.assertLess(register, attach)
        self.assertLess(attach, detach)
        self.assertLess(detach, install)
        self.assertLess(install, running)
        self.assertLess(running, notify)
        # The grants of the data and password files and the integrity
        # commands are started after the product library was released
        # (none of these four paths is a payload file).
        product = {'"%s" /g "Everyone":c /e' % path for path in self.product_paths()}
        late = [r for r in self.log if r["tool"] == "icacls.exe"
                or (r["tool"] == "cacls.exe" and split_program(r["cmdline"])[1] in product)]
        self.assertEqual(len(late), 9, late)
        self.assertTrue(all(r["seq"] > detach for r in late), late)


class UnwritableResultFile(unittest.TestCase):
    """A result file in a folder that does not exist: the run fails before
    any system action."""

    def test_no_system_action_and_exit_code_1(self):
        env = Env()
        env.require(env.setup_exe, env.pack)
        with tempfile.TemporaryDirectory() as tmp, Prefix(arch=32) as p:
            pkg = build_package(tmp, standard_entries(env), resource_text())
            r = p.run(pkg, "-s -f2C:\\missing-folder\\r.ini", timeout=300)
            p.settle()
            self.assertFalse(r.crashed, r)
            self.assertEqual(r.rc, 1, r)
            self.assertFalse(p.exists("C:\\missing-folder"))
            tools = {rec["tool"] for rec in p.recorded()}
            # Only the per-file grants of the extraction ran.
            self.assertEqual(tools - {"cacls.exe"}, set(), p.recorded())
            self.assertIsNone(p.reg(KAOSTRAS, NAME))
            self.assertFalse(p.reg_exists("HKLM\\SOFTWARE\\OstraWatch"))
            for name in ("ostdrv", "ostFS", "ostNokl", "kaOstrasService"):
                self.assertIsNone(p.service(name), name)
            self.assertFalse(p.exists(p.common_programs + "\\" + NAME))


if __name__ == "__main__":
    unittest.main()
