"""How the installer loads the product's libraries and starts programs.

The COM library, "OstraR.dll" and the login library are doubles here that
each import a library of the product's own, "OstraDep.dll", which the
package places beside them in the installation folder. Windows 8 and later
refuse LOAD_WITH_ALTERED_SEARCH_PATH once the process search path is set;
Wine accepts it, so the flags the installer passes are read from Wine's
relay trace. With "OstraDep.dll" in the installation folder each library
loads and does its work; without it each step goes on as when its library is
missing. Copies of "OstraDep.dll" planted beside the installer and in the
current folder are never loaded (the dependency records its own path).

Programs: the configuration command is started by the full path it names,
a bare name from the system folder; a copy beside the installer or in the
current folder never runs."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from test_wizard_support import KAOSTRAS, NAME, WizardRun, set_password, walk_to_destination  # noqa: E402

DOWNLOADS = "C:\\users\\Public\\Downloads"   # where the installer is started from
CWD = "C:\\work"                              # the current folder it is started in
DEP = "OstraDep.dll"
PASSWORD = "Lantern-42"
LOAD = "KERNEL32.LoadLibraryExA"
SEARCH_DLL_LOAD_DIR_AND_SYSTEM32 = 0x100 | 0x800
ALTERED_SEARCH_PATH = 0x8


def dependent_entries(env, with_dependency=True):
    """The standard package with the library doubles that import OstraDep.dll,
    and (with_dependency) that library beside them."""
    dep = os.path.join(env.doubles, "dep")
    swapped = {"$setupdir\\OstraObj.dll", "$setupdir\\OstraR.dll", "$setupdir\\Ostlogin.dll"}
    entries = [(t, os.path.join(dep, t.split("\\")[-1]) if t in swapped else src, sw)
               for t, src, sw in standard_entries(env)]
    if with_dependency:
        entries.append(("$setupdir\\" + DEP, os.path.join(dep, DEP), ""))
    return entries


def plant_dependency(p):
    """Copies of OstraDep.dll beside the installer and in the current folder."""
    dep = p.env.double(os.path.join("dep", DEP))
    for folder in (DOWNLOADS, CWD):
        p.copy_in(dep, folder + "\\" + DEP)


def loaded_dependencies(p):
    return [r["image"].lower() for r in p.recorded("ostradep.dll", "attach")]


class ProductLibraries(unittest.TestCase):

    def setUp(self):
        self.env = Env()
        self.env.require(self.env.setup_exe, self.env.pack, os.path.join(self.env.doubles, "dep", DEP))
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        self.tmp = tmp.name

    def install(self, p, pkg, args="-s"):
        setup = p.copy_in(pkg, DOWNLOADS + "\\setup.exe")
        r = p.run(setup, args, timeout=300, cwd=CWD, env=p.trace(LOAD))
        p.settle()
        self.assertFalse(r.crashed, r)
        self.assertEqual(r.rc, 0, r)
        return r

    def assert_search_flags(self, trace, paths):
        """Every load of the given full paths passed the library's folder and
        the system folder as its search, never the altered order with them."""
        flags = {}
        for args in relay_calls(trace, LOAD):
            if isinstance(args[0], str):
                flags.setdefault(args[0].lower(), set()).add(args[2])
        for path in paths:
            self.assertEqual(flags.get(path.lower()), {SEARCH_DLL_LOAD_DIR_AND_SYSTEM32}, path)
        for path, used in flags.items():
            for f in used:
                self.assertFalse(f & ALTERED_SEARCH_PATH and f & 0xFF00, (path, hex(f)))

    def test_libraries_with_their_dependency_beside_them_load_and_work(self):
        pkg = build_package(self.tmp, dependent_entries(self.env), resource_text())
        with Prefix(arch=32) as p:
            setup_dir = p.program_files + "\\Filter"
            plant_dependency(p)
            first = self.install(p, pkg)
            self.assert_search_flags(first.err, [TEMP_DIR + "\\Ostrares.dll", setup_dir + "\\OstraObj.dll",
                                                 setup_dir + "\\OstraR.dll"])
            self.assertEqual(len(p.recorded("ostraobj.dll", "DllRegisterServer")), 1)
            self.assertEqual([r["event"] for r in p.recorded("ostrar.dll")], ["attach", "detach"])
            self.assertEqual(set(loaded_dependencies(p)), {(setup_dir + "\\" + DEP).lower()})

            # Over the existing installation: the restart path unregisters.
            p.clear_recorded()
            second = self.install(p, pkg)
            self.assert_search_flags(second.err, [setup_dir + "\\OstraObj.dll"])
            self.assertEqual(len(p.recorded("ostraobj.dll", "DllUnregisterServer")), 1)
            self.assertEqual(set(loaded_dependencies(p)), {(setup_dir + "\\" + DEP).lower()})

    def test_without_their_dependency_each_step_goes_on_as_without_the_library(self):
        pkg = build_package(self.tmp, dependent_entries(self.env, with_dependency=False), resource_text())
        with Prefix(arch=32) as p:
            setup_dir = p.program_files + "\\Filter"
            plant_dependency(p)
            self.install(p, pkg)
            self.assertTrue(p.exists(setup_dir + "\\OstraObj.dll"))
            for tool in ("ostraobj.dll", "ostrar.dll", "ostradep.dll"):
                self.assertEqual(p.recorded(tool), [], tool)
            # The grants after OstraR.dll and the rest of the completion path still ran.
            grants = [r["cmdline"] for r in p.recorded("cacls.exe")]
            self.assertTrue(any('"%s\\Eleathe.bmp" /g' % setup_dir in c for c in grants), grants)
            self.assertEqual(p.service("kaOstrasService")["state"], "RUNNING")

            p.clear_recorded()
            self.install(p, pkg)
            self.assertEqual(p.recorded("ostraobj.dll"), [])
            self.assertEqual(p.recorded("ostradep.dll"), [])
            self.assertIn("-reboot", p.reg("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "dariza"))


class TracedWizardRun(WizardRun):
    """The wizard started from DOWNLOADS in CWD, its library loads traced."""

    def launch(self):
        setup = self.p.copy_in(self.package, DOWNLOADS + "\\setup.exe")
        return self.p.run(setup, "", timeout=self.timeout, cwd=CWD, env=self.p.trace(LOAD))


class LoginLibrary(unittest.TestCase):

    def walk(self, with_dependency):
        env = Env()
        env.require(env.setup_exe, env.pack, os.path.join(env.doubles, "wizdriver.exe"),
                    os.path.join(env.doubles, "dep", "Ostlogin.dll"))
        with tempfile.TemporaryDirectory() as tmp:
            pkg = build_package(tmp, dependent_entries(env, with_dependency), resource_text(),
                                licence="Licence terms.\r\n")
            with TracedWizardRun(self, pkg, plant_dependency) as w:
                d, setup_dir = w.d, w.p.program_files + "\\Filter"
                walk_to_destination(w)
                d("click NextButton")
                if with_dependency:
                    d("waitpage 4 120000")
                    set_password(w, PASSWORD)
                # Without its dependency the library does not load: the page is passed over.
                d("waitpage 5 120000")
                d("nobox")
                d("click CancelButton")
                r = w.exits_cleanly()
                self.assertEqual(w.p.reg(KAOSTRAS, NAME), setup_dir)
                return w.p.recorded(), r.err, setup_dir

    def test_login_library_with_its_dependency_gets_the_password(self):
        records, trace, setup_dir = self.walk(with_dependency=True)
        login = setup_dir + "\\Ostlogin.dll"
        calls = [r for r in records if r["tool"] == "ostlogin.dll" and r["event"] == "ChangePass"]
        self.assertEqual([(c["image"].lower(), c["extra"]["new"]) for c in calls], [(login.lower(), PASSWORD)])
        loads = [a for a in relay_calls(trace, LOAD) if isinstance(a[0], str) and a[0].lower() == login.lower()]
        self.assertEqual([a[2] for a in loads], [SEARCH_DLL_LOAD_DIR_AND_SYSTEM32])
        deps = {r["image"].lower() for r in records if r["tool"] == "ostradep.dll"}
        self.assertEqual(deps, {(setup_dir + "\\" + DEP).lower()})

    def test_login_library_without_its_dependency_passes_over_the_page(self):
        records, _, _ = self.walk(with_dependency=False)
        self.assertEqual([r for r in records if r["tool"] in ("ostlogin.dll", "ostradep.dll")], [])


class ConfigurationCommand(unittest.TestCase):
    """One prefix; each case installs as new (the registration removed) into
    a folder of its own, with a blank in its name."""

    def test_program_is_taken_by_full_path_or_from_the_system_folder_only(self):
        env = Env()
        env.require(env.setup_exe, env.pack)
        recorder = env.double("recorder.exe")
        cases = [
            # config text, the recorder that must run (None: none)
            ("dzcfg.exe -C", "{system}\\dzcfg.exe"),
            ("tools\\update.exe -C", None),
            ("$setupdir\\update.exe -C", "{setup}\\update.exe"),  # unquoted, the folder has a blank
        ]
        with tempfile.TemporaryDirectory() as tmp, Prefix(arch=32) as p:
            system = p.info()["system"]
            # Copies the installer must never start: beside it, in the current folder.
            for folder in (DOWNLOADS, CWD):
                p.copy_in(recorder, folder + "\\dzcfg.exe")
                p.copy_in(recorder, folder + "\\tools\\update.exe")
            p.copy_in(recorder, system + "\\dzcfg.exe")
            for n, (config, expected) in enumerate(cases):
                with self.subTest(config=config):
                    setup_dir = "C:\\Case %d\\Filter" % n
                    pkg = build_package(tmp, standard_entries(env), resource_text(config=config))
                    p.reg_delete(KAOSTRAS, NAME)
                    p.clear_recorded()
                    setup = p.copy_in(pkg, DOWNLOADS + "\\setup.exe")
                    r = p.run(setup, ["-s", "path" + setup_dir], timeout=300, cwd=CWD)
                    p.settle()
                    self.assertEqual(r.rc, 0, r)
                    ran = [rec["image"].lower() for rec in p.recorded(event="run")
                           if rec["tool"] in ("dzcfg.exe", "update.exe")]
                    want = [expected.format(system=system, setup=setup_dir).lower()] if expected else []
                    self.assertEqual(ran, want)
                    # The installation went on to its end either way.
                    self.assertEqual(p.reg(KAOSTRAS, NAME), setup_dir)


if __name__ == "__main__":
    unittest.main()
