"""What the wizard's end-to-end tests share: a wizard run under Xvfb in a
private prefix, worked by the driver (tests/doubles/wizdriver.c) by
component name, with screenshots kept under <build>/artefacts/wizard/.

Run as a program, it checks the driver itself against a prefix where no
wizard runs: it finds nothing and says so."""

import os
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from pkgformat import Package, without_digest  # noqa: E402

NAME = PRODUCT["name"]
CAPTION = "Install " + NAME
KAOSTRAS = "HKLM\\SOFTWARE\\kaostras"
RUNONCE = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
END_SESSION_LOG = TEST_DIR + "\\endsession.log"
OLD_VERSION_GUID = "{544606EC-DB4B-42EA-0001-941A577267CC}"


def unescape(text):
    out, i = [], 0
    table = {"\\": "\\", "t": "\t", "r": "\r", "n": "\n"}
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text) and text[i + 1] in table:
            out.append(table[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


class DriverError(AssertionError):
    pass


class Driver:
    """The driver program in the prefix, one command and one answer at a
    time. d("caption NextButton") gives the answer after "ok"; an "error"
    answer raises DriverError unless `may_fail`."""

    def __init__(self, prefix, log_path):
        self.log_path = log_path
        self.encoding = prefix.encoding  # the driver's texts are in the prefix's ANSI code page
        self.log = open(log_path, "wb")
        self.proc = subprocess.Popen(["wine", prefix.env.double("wizdriver.exe")], env=prefix.wine_env(),
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=self.log)
        self.transcript = []

    def __call__(self, command, may_fail=False):
        try:
            self.proc.stdin.write((command + "\n").encode(self.encoding))
            self.proc.stdin.flush()
            line = self.proc.stdout.readline().decode(self.encoding).rstrip("\r\n")
        except (BrokenPipeError, OSError) as e:
            raise DriverError("driver gone at %r: %s%s" % (command, e, self._log_tail()))
        self.transcript.append((command, line))
        if line == "":  # end of its output: the driver has ended
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
            raise DriverError("driver ended (exit code %r) at %r%s" % (self.proc.returncode, command,
                                                                       self._log_tail()))
        status, _, rest = line.partition(" ")
        if status == "ok":
            return unescape(rest)
        if may_fail and status == "error":
            return None
        raise DriverError("%r -> %r" % (command, line))

    def wide(self, command):
        """A "wcaption NAME" or "wwindow" answer: the window's text as it
        holds it (UTF-16), whatever the system's page can show of it."""
        units = self(command)
        return "".join(chr(int(units[i:i + 4], 16)) for i in range(0, len(units), 4))

    def _log_tail(self):
        try:
            self.log.flush()
            with open(self.log_path, "rb") as f:
                tail = f.read()[-2000:].decode(self.encoding, "replace")
        except OSError:
            return ""
        return "\n--- driver's error output:\n" + tail if tail else ""

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.flush()
                self.proc.wait(timeout=20)
            except (BrokenPipeError, OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait(timeout=10)
        for f in (self.proc.stdin, self.proc.stdout, self.log):
            try:
                f.close()
            except OSError:
                pass


class WizardRun:
    """setup.exe in wizard mode (no arguments) under Xvfb, shown on Wine's
    virtual desktop so that the window's own frame and caption are drawn,
    with the driver beside it.

        with WizardRun(self, pkg) as w:
            w.d("window 30000")
            w.shot("welcome")
        w.result          # setup.exe's Result once it ended

    `prepare(prefix)` runs before the installer starts; a subclass that
    starts it otherwise (arguments, a trace, another folder) overrides
    `launch()`. `code_page` runs the prefix in that ANSI code page's locale
    (Prefix). `dpi` sets the prefix's display resolution (LogPixels, which
    Wine reads from HKCU\\Control Panel\\Desktop), with a screen and desktop
    grown by as much so that the scaled window fits; None leaves Wine's
    default (96)."""

    def __init__(self, test, package, prepare=None, arch=32, timeout=300, code_page=None, dpi=None):
        self.test, self.package, self.prepare, self.arch, self.timeout = test, package, prepare, arch, timeout
        self.code_page, self.dpi = code_page, dpi
        self.env = Env()
        self.result = None
        self._xvfb = None

    def __enter__(self):
        grow = max(self.dpi or 96, 96) / 96.0
        size = "%dx%d" % (int(1024 * grow), int(768 * grow))
        self._xvfb = xvfb(screen=size + "x24")
        self.display = self._xvfb.__enter__()
        self._prefix = Prefix(arch=self.arch, display=self.display, code_page=self.code_page)
        try:
            self.p = self._prefix.__enter__()
            self.p.reg_set(r"HKCU\Software\Wine\Explorer", "Desktop", "Default")
            self.p.reg_set(r"HKCU\Software\Wine\Explorer\Desktops", "Default", size)
            if self.dpi:
                self.p.reg_set(r"HKCU\Control Panel\Desktop", "LogPixels", self.dpi, kind="dword")
            if self.prepare:
                self.prepare(self.p)
            self._thread = threading.Thread(target=self._run_setup, daemon=True)
            self._thread.start()
            logs = os.path.join(self.env.artefacts, "wizard", "logs")
            os.makedirs(logs, exist_ok=True)
            self.d = Driver(self.p, os.path.join(logs, "%s.driver.err" % self.test.id().split(".")[-1]))
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def launch(self):
        """Runs setup.exe to its end; its Result."""
        return self.p.run(self.package, "", timeout=self.timeout)

    def _run_setup(self):
        try:
            self.result = self.launch()
        except HarnessError as e:  # the prefix went away under it
            self.result = e

    def wait_exit(self, timeout=120):
        """Waits for setup.exe to end; its Result."""
        self._thread.join(timeout)
        self.test.assertFalse(self._thread.is_alive(), "setup.exe still running")
        self.test.assertIsInstance(self.result, Result, self.result)
        return self.result

    def exits_cleanly(self, gone_ms=120000):
        """After the click that ends the wizard: waits for its window to go
        and for setup.exe to end with exit code 0 and no crash, then for the
        commands it left running; setup.exe's Result."""
        self.d("gone %d" % gone_ms)
        r = self.wait_exit()
        self.test.assertFalse(r.crashed, r)
        self.test.assertEqual(r.rc, 0, r)
        self.p.settle()
        return r

    def finish_with_restart(self):
        """Clicks Finish with the restart chosen. The restart ends the
        session and the driver with it, on a busy machine before it has
        answered the click; setup.exe's Result, which shows no crash."""
        try:
            self.d("click CancelButton")
        except DriverError as e:
            self.test.assertIn("driver ended", str(e))
        r = self.wait_exit()
        self.test.assertFalse(r.crashed, r)
        return r

    def shot(self, name):
        """A PNG of the whole display: <build>/artefacts/wizard/<name>.png
        (<name>-<dpi>dpi.png when the run sets a resolution), taken once the
        wizard and its box have painted (the driver's "painted", while its
        window exists) and the screen has settled: two captures in a row
        alike, so a paint still on its way to the X server is not caught
        half-done."""
        if self.d("exists") == "1":
            self.d("painted 20000")
        deadline = time.monotonic() + 30
        last = None
        while True:
            pixels = subprocess.run(["import", "-display", self.display, "-window", "root", "ppm:-"],
                                    stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, timeout=60, check=True).stdout
            if pixels == last:
                break
            self.test.assertLess(time.monotonic(), deadline, "the screen did not settle for the shot " + name)
            last = pixels
        if self.dpi:
            name += "-%ddpi" % self.dpi
        return screenshot(self.display, os.path.join(self.env.artefacts, "wizard", name + ".png"))

    def __exit__(self, *exc):
        try:
            if getattr(self, "d", None):
                self.d.close()
            if getattr(self, "_prefix", None):
                # The installer ends with the prefix's programs; its thread
                # is done before the copy goes, and starts nothing after.
                self._prefix.end_programs(check=exc[0] is None)
            if getattr(self, "_thread", None):
                self._thread.join(30)
        finally:
            if getattr(self, "_prefix", None):
                self._prefix.__exit__(*exc)
            if self._xvfb:
                self._xvfb.__exit__(None, None, None)
        return False


def package(tmp, licence="Licence terms.\r\nSecond line.\r\n", images=None, **text):
    env = Env()
    env.require(env.setup_exe, env.pack, os.path.join(env.doubles, "wizdriver.exe"),
                os.path.join(env.doubles, "Ostlogin.dll"))
    return build_package(tmp, standard_entries(env), resource_text(**text), images=images, licence=licence)


def damage_payload(path):
    """A copy of the installer whose LZMA payload is cut to half its size
    (the trailer says so), so decoding fails inside the installation. It is
    put together without the builder's digest, which would refuse the
    package before the wizard is shown."""
    pkg = without_digest(Package.read(path), linked_stub())
    data = pkg.with_field("payload_size", pkg.trailer.payload_size // 2)
    out = os.path.join(os.path.dirname(path), "damaged.exe")
    with open(out, "wb") as f:
        f.write(data)
    return out


class Win:
    """One window under the form as the driver's "windows" command lists it:
    its component (None for a window of no component), class, whether it is
    shown, its window text, and the accessible role and name oleacc gives
    its client area; `parent` and `prev` (the sibling before it in the
    window order) are Win or None."""

    def __init__(self, depth, comp, cls, shown, text, role, name):
        self.depth, self.comp, self.cls, self.shown = depth, comp or None, cls, shown == "1"
        self.text, self.role, self.name = text, int(role), name
        self.parent = self.prev = None

    def __repr__(self):
        return "<%s %s %r name=%r>" % (self.comp, self.cls, self.text[:30], self.name[:30])


def windows(d):
    """Every window under the wizard's form, in window order, depth first."""
    out, last_at = [], {}
    for record in d("windows").split("\x1e")[:-1]:
        w = Win(*record.split("\x1f"))
        depth = int(w.depth)
        w.parent = last_at.get(depth - 1) if depth else None
        prev = last_at.get(depth)
        w.prev = prev if prev is not None and prev.parent is w.parent else None
        last_at[depth] = w
        for deeper in [k for k in last_at if k > depth]:
            del last_at[deeper]
        out.append(w)
    return out


def wait_answer(test, d, command, want, timeout=15):
    """Asks the driver until `command` answers `want` (a key's effect arrives
    on its own time); fails with the last answer after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        got = d(command)
        if got == want or time.monotonic() > deadline:
            test.assertEqual(got, want, command)
            return got
        time.sleep(0.1)


def walk_to_destination(w):
    w.d("window 30000")
    for page in ("1", "2"):
        w.d("click NextButton")
        w.d("waitpage " + page)


def set_password(w, password):
    """On the password page: the password typed twice, Next, and the box
    that says it was stored taken."""
    w.d("type PassEdit " + password)
    w.d("type PassAgainEdit " + password)
    w.d("click NextButton")
    w.test.assertEqual(w.d("box").split("\t")[1], "The password was changed. Please keep it in mind.")
    w.d("press ok")


class DriverWithoutWizard(unittest.TestCase):
    """The driver against a prefix with no wizard: nothing is found."""

    def test_finds_nothing(self):
        env = Env()
        env.require(os.path.join(env.doubles, "wizdriver.exe"))
        with xvfb() as display, Prefix(display=display) as p:
            r = p.run(env.double("wizdriver.exe"), ["exists", "page", "caption NextButton", "box 200", "quit"])
            self.assertEqual(r.rc, 0, r)
            self.assertEqual(r.out.replace("\r\n", "\n").split("\n")[:4],
                             ["ok 0", "ok -1", "error no such component", "error timeout"])


if __name__ == "__main__":
    unittest.main()
