"""Start-up of the real installer under Wine: where the trailer may lie, the
single-instance mutex, a program that needs nothing beside it, and the
image itself (i386, GUI, asks for administrator rights)."""

import os
import shutil
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (MUTEX_NAME, TEMP_DIR, Env, Prefix, build_package, pe_info,  # noqa: E402
                     resource_text)
from pkgformat import SIGNATURE, TAIL_MAX, TAIL_MIN, TRAILER_SIZE, UNSIGNED_TAIL, Package  # noqa: E402

LIBRARY = TEMP_DIR + "\\Ostrares.dll"
PAYLOAD = TEMP_DIR + "\\dariza.tmp"
README = ("$setupdir\\readme.txt", b"installed by the start-up test\r\n", "")
# The Windows DLLs a statically linked program may import: nothing of the
# compiler's run-time (libgcc, libstdc++, winpthread) may be needed beside it.
SYSTEM_DLLS = {"advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll", "kernel32.dll", "msimg32.dll",
               "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "user32.dll", "version.dll",
               "shlwapi.dll", "uxtheme.dll"}


class Packages:
    """One unsigned package without a reserved tail, and copies of it with
    chosen tails, built once for the whole file."""

    def __init__(self):
        self.env = Env()
        self.env.require(self.env.setup_exe, self.env.pack, self.env.resdll)
        self.dir = tempfile.mkdtemp(prefix="startup-", dir=self.env.build)
        self.bare = build_package(self.dir, [README], resource_text(), unsigned_tail=False)
        with open(self.bare, "rb") as f:
            self.bare_bytes = f.read()
        if self.bare_bytes[-len(SIGNATURE):] != SIGNATURE:
            raise AssertionError("the builder did not end the package with its trailer")
        self.library = Package.parse(self.bare_bytes, len(self.bare_bytes) - TRAILER_SIZE).library

    def with_tail(self, size, name=None, signature=None):
        data = self.bare_bytes
        if signature is not None:
            data = data[:-len(SIGNATURE)] + signature
        path = os.path.join(self.dir, name or "tail%d.exe" % size)
        with open(path, "wb") as f:
            f.write(data + bytes(size))
        return path


def setUpModule():
    global PKG
    PKG = Packages()


def tearDownModule():
    shutil.rmtree(PKG.dir, ignore_errors=True)


class TrailerWindow(unittest.TestCase):
    """The trailer is found only when 6,520 to 6,540 bytes follow it."""

    def test_found_at_both_ends_of_the_window(self):
        for tail in (TAIL_MIN, TAIL_MAX):
            with self.subTest(tail=tail), Prefix(arch=32) as p:
                r = p.run(PKG.with_tail(tail), "-s", timeout=180)
                self.assertFalse(r.crashed, r)
                self.assertEqual(r.rc, 0, r)
                # The library block was written, byte for byte, to the working folder.
                lib = p.read(LIBRARY)
                self.assertEqual(lib, PKG.library, "the library block is not in the working folder")
                self.assertEqual(p.read(p.program_files + "\\Filter\\readme.txt"), README[1])

    def test_not_found_outside_the_window(self):
        cases = [
            ("6,519 bytes after the trailer", PKG.with_tail(TAIL_MIN - 1)),
            ("6,541 bytes after the trailer", PKG.with_tail(TAIL_MAX + 1)),
            ("trailer as the last 36 bytes", PKG.bare),
            ("signature in capitals", PKG.with_tail(UNSIGNED_TAIL, "caps.exe", b"KAOSTRAS")),
        ]
        with Prefix(arch=32) as p:
            for what, path in cases:
                with self.subTest(what):
                    r = p.run(path, "-s", timeout=120)
                    self.assertFalse(r.crashed, r)
                    self.assertEqual(r.rc, 1, r)
                    self.assertIsNone(p.read(LIBRARY), "a library was written")
                    self.assertIsNone(p.read(PAYLOAD), "the payload was unpacked")
                    self.assertFalse(p.exists(p.program_files + "\\Filter"), "something was installed")
                    self.assertIsNone(p.reg(r"HKLM\SOFTWARE\kaostras", "Lantern Guard"))


class ExistingInstallationRecord(unittest.TestCase):
    """The installation folder registered under the product's name is read as
    the text of a REG_SZ or REG_EXPAND_SZ value up to its first zero, also
    when it was stored without one; a value of another type registers
    nothing. A found installation takes the restart path, whose RunOnce
    command names the folder."""

    KEY = "HKLM\\SOFTWARE\\kaostras"
    RUNONCE = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
    FOLDER = "C:\\Existing"

    def test_record_read_as_text_up_to_its_first_zero(self):
        folder = self.FOLDER
        cases = [
            ("expand_sz", folder, True),
            ("sz_bytes", folder, True),                         # no terminating zero
            ("sz_bytes", folder + "\\0C:\\Other\\0", True),  # more after the zero
            ("dword", "7", False),
        ]
        for kind, data, found in cases:
            with self.subTest(kind=kind, data=data), Prefix(arch=32) as p:
                p.write(folder + "\\kept.txt", b"")
                p.reg_set(self.KEY, "Lantern Guard", data, kind=kind)
                r = p.run(PKG.with_tail(UNSIGNED_TAIL), "-s", timeout=180)
                p.settle()
                self.assertFalse(r.crashed, r)
                self.assertEqual(r.rc, 0, r)
                command = p.reg(self.RUNONCE, "dariza")
                if found:
                    self.assertEqual(command, '"%s\\dariza.exe" -reboot "%s"' % (TEMP_DIR, folder))
                    self.assertFalse(p.exists(p.program_files + "\\Filter"))
                else:
                    self.assertIsNone(command)
                    self.assertTrue(p.exists(p.program_files + "\\Filter\\readme.txt"))


class SingleInstance(unittest.TestCase):
    def test_second_instance_ends_at_once_with_code_0(self):
        with Prefix(arch=32) as p:
            holder = p.hold_mutex(MUTEX_NAME)
            r = p.run(PKG.with_tail(UNSIGNED_TAIL), "-s", timeout=120)
            self.assertFalse(r.crashed, r)
            self.assertEqual(r.rc, 0, r)
            # It touched nothing: no working files, no installation, no tool started.
            self.assertIsNone(p.read(LIBRARY))
            self.assertFalse(p.exists(p.program_files + "\\Filter"))
            self.assertEqual([e for e in p.recorded() if e["tool"] != "locker.exe"], [])
            holder.stop()
            # Once the mutex is free the same package installs.
            r = p.run(PKG.with_tail(UNSIGNED_TAIL), "-s", timeout=180)
            self.assertEqual(r.rc, 0, r)
            self.assertIsNotNone(p.read(LIBRARY))


class AloneInItsFolder(unittest.TestCase):
    def test_runs_with_no_dll_beside_it_and_loads_none_planted_there(self):
        env = PKG.env
        with Prefix(arch=32) as p:
            folder = "C:\\users\\Public\\Downloads"
            setup = p.copy_in(PKG.with_tail(UNSIGNED_TAIL), folder + "\\setup.exe")
            r = p.run(setup, "-s", timeout=180, cwd=folder)
            self.assertEqual(r.rc, 0, r)
            self.assertTrue(p.exists(p.program_files + "\\Filter\\readme.txt"))

        with Prefix(arch=32) as p:
            # A library of the resource library's name beside the installer
            # (the recording double, which logs every load) is never loaded.
            setup = p.copy_in(PKG.with_tail(UNSIGNED_TAIL), folder + "\\setup.exe")
            p.copy_in(env.double("OstraR.dll"), folder + "\\OstraRes.dll")
            r = p.run(setup, "-s", timeout=180, cwd=folder)
            self.assertEqual(r.rc, 0, r)
            p.settle()
            self.assertEqual(p.recorded(tool="ostrares.dll"), [])

    def test_image_is_i386_gui_asking_for_administrator(self):
        info = pe_info(PKG.env.setup_exe)
        self.assertEqual(info["machine"], 0x14C)   # IMAGE_FILE_MACHINE_I386
        self.assertEqual(info["subsystem"], 2)     # IMAGE_SUBSYSTEM_WINDOWS_GUI
        manifest = info["manifest"] or ""
        self.assertIn('level="requireAdministrator"', manifest)
        # Exactly Vista, 7 and 8 as the supported systems: the compatibility
        # assistant leaves a declared program alone, and without 8.1 or 10
        # among them Windows keeps reporting 6.2 to the installer, which the
        # driver and integrity steps rely on.
        root = ET.fromstring(manifest)
        ids = [e.get("Id") for e in root.iter("{urn:schemas-microsoft-com:compatibility.v1}supportedOS")]
        self.assertEqual(ids, ["{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                               "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"])
        # ... in the one place Windows reads them.
        compat = root.findall("{urn:schemas-microsoft-com:compatibility.v1}compatibility")
        self.assertEqual(len(compat), 1)
        self.assertEqual(len(compat[0].findall("{urn:schemas-microsoft-com:compatibility.v1}application/"
                                               "{urn:schemas-microsoft-com:compatibility.v1}supportedOS")), 3)
        extra = {d.lower() for d in info["imports"]} - SYSTEM_DLLS
        self.assertEqual(extra, set(), "needs DLLs that are not part of Windows")
        # The finished package is the same image with the package appended.
        self.assertEqual(pe_info(PKG.bare)["manifest"], info["manifest"])

    def test_manifest_declares_dpi_awareness(self):
        # Wine treats every program as DPI-aware, so the declaration is read
        # here as Windows reads it: each element in its own namespace under
        # asm.v3's application/windowsSettings. dpiAware "true" is system
        # awareness (Vista to 1607); dpiAwareness, which Windows 10 1607 and
        # later read instead, asks for per-monitor v2 (1703 on) with system
        # awareness as the fallback 1607 knows; XP reads neither.
        root = ET.fromstring(pe_info(PKG.env.setup_exe)["manifest"].encode("utf-8"))
        v3 = "{urn:schemas-microsoft-com:asm.v3}"
        settings = root.findall("%sapplication/%swindowsSettings" % (v3, v3))
        self.assertEqual(len(settings), 1)
        aware = settings[0].findall("{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware")
        awareness = settings[0].findall("{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness")
        self.assertEqual([e.text.strip() for e in aware], ["true"])
        self.assertEqual([[v.strip() for v in e.text.split(",")] for e in awareness], [["PerMonitorV2", "System"]])


if __name__ == "__main__":
    unittest.main(verbosity=2)
