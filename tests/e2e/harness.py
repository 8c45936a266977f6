"""End-to-end harness: the real installer in private Wine prefixes.

Small on purpose; tests/e2e/README.md documents the API. In short:

    env = Env()                                   # build paths
    pkg = build_package(tmp, standard_entries(env), resource_text())
    with Prefix(arch=32) as p:                    # a private copy of a template prefix
        r = p.run(pkg, "-s -f2C:\\r.ini", timeout=120)
        p.settle()                                # hidden helper processes done
        p.reg(r"HKLM\\SOFTWARE\\kaostras", "Lantern Guard")
        p.recorded()                              # what the doubles were asked to do

Every Wine process runs with WINEDEBUG=-all, no add-on downloads and no menu
builder, its output redirected to files (never pipes: a wine process hands
its pipes on to the server), and under a time limit. Standard library only.
"""

import contextlib
import fcntl
import glob
import itertools
import os
import random
import select
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

WINEDLLOVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"
RECORDER_OVERRIDES = "cacls.exe,icacls.exe=n"
TEST_DIR = "C:\\dariza-test"          # the doubles' log and settings live here
RECORD_LOG = TEST_DIR + "\\record.log"
CONFIG_INI = TEST_DIR + "\\config.ini"
TEMP_DIR = "C:\\windows\\temp\\dariza"  # the installer's working folder
MUTEX_NAME = "MUTEX_OSTRASETUP"

# The parts of a prefix that no test writes: hard-linked from the template
# instead of copied (a 64-bit prefix is over a gigabyte). Everything else,
# the registry files above all, is copied, because Wine rewrites files in place.
_SHARED_DIRS = ("drive_c/windows/system32", "drive_c/windows/syswow64", "drive_c/windows/winsxs")
# Processes that the installer starts and does not wait for, or that run it.
TRANSIENT_PROCESSES = ("cacls.exe", "icacls.exe", "update.exe", "recorder.exe", "setup.exe",
                       "dariza.exe", "wineboot.exe")


class HarnessError(Exception):
    pass


# ---------------------------------------------------------------------------
# Paths of the build under test

class Env:
    """Where the build under test is. DARIZA_BUILD (host build folder),
    DARIZA_WIN (its Windows build, default <build>/win) and DARIZA_SRC (the
    sources) come from CTest; outside CTest the defaults are the checkout and
    its build/ folder."""

    def __init__(self):
        here = os.path.dirname(os.path.abspath(__file__))
        self.src = os.environ.get("DARIZA_SRC") or os.path.dirname(os.path.dirname(here))
        self.build = os.environ.get("DARIZA_BUILD") or os.path.join(self.src, "build")
        self.win = os.environ.get("DARIZA_WIN") or os.path.join(self.build, "win")
        self.doubles = os.path.join(self.win, "doubles")
        # The deliverables as this build made them (scripts/build.sh copies
        # the same files into dist/).
        self.setup_exe = self._first(os.path.join(self.win, "setup.exe"),
                                     os.path.join(self.win, "windows", "setup.exe"))
        self.resdll = os.path.join(self.win, "resdll", "OstraRes.dll")
        self.pack = os.path.join(self.build, "tools", "pack", "dariza-pack")
        self.pack_exe = os.path.join(self.build, "win64", "dariza-pack.exe")  # the builder for 64-bit Windows
        self.dist = os.path.join(self.src, "dist")
        self.wine_root = os.path.join(self.build, "wine")
        self.artefacts = os.path.join(self.build, "artefacts")

    @staticmethod
    def _first(*paths):
        for p in paths:
            if os.path.exists(p):
                return p
        return paths[0]

    def double(self, name):
        """Host path of a double in the doubles folder, e.g. "probe.exe"."""
        path = os.path.join(self.doubles, name)
        if not os.path.exists(path):
            raise HarnessError("test double missing: %s (build the Windows targets)" % path)
        return path

    def require(self, *paths):
        """Skips the calling test when a deliverable is not built yet."""
        for p in paths:
            if not os.path.exists(p):
                raise unittest.SkipTest("not built: " + p)


# ---------------------------------------------------------------------------
# Windows command lines

def quote_arg(arg):
    """Quotes one argument the way the Microsoft C runtime splits them."""
    if arg and not any(c in arg for c in ' \t\n\v"'):
        return arg
    out, backslashes = ['"'], 0
    for c in arg:
        if c == "\\":
            backslashes += 1
            continue
        if c == '"':
            out.append("\\" * (backslashes * 2 + 1) + '"')
        else:
            out.append("\\" * backslashes + c)
        backslashes = 0
    out.append("\\" * (backslashes * 2) + '"')
    return "".join(out)


def join_args(args):
    return " ".join(quote_arg(a) for a in args)


def _unescape(s):
    out, i = [], 0
    table = {"\\": "\\", "t": "\t", "r": "\r", "n": "\n", "0": "\0"}
    while i < len(s):
        c = s[i]
        if c == "\\" and i + 1 < len(s) and s[i + 1] in table:
            out.append(table[s[i + 1]])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def _decode(data, encoding="cp1252"):
    return data.decode(encoding, errors="replace")


# ---------------------------------------------------------------------------
# Locales: Wine takes a process's ANSI code page from its Unix locale

# The Unix locale of each double-byte ANSI code page.
LOCALES = {932: "ja_JP", 936: "zh_CN", 949: "ko_KR", 950: "zh_TW"}


def unix_locale(code_page, env=None):
    """(LOCPATH, locale name) for a Wine process whose ANSI code page is
    `code_page`: the UTF-8 locale made once per build with localedef (from
    Debian's locales package) into <build>/locales, under a file lock."""
    env = env or Env()
    name = LOCALES[code_page] + ".UTF-8"
    root = os.path.join(env.build, "locales")
    os.makedirs(root, exist_ok=True)
    with open(os.path.join(root, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        target = os.path.join(root, name)
        if not os.path.exists(os.path.join(target, ".dariza-ready")):
            shutil.rmtree(target, ignore_errors=True)
            r = subprocess.run(["localedef", "-i", LOCALES[code_page], "-f", "UTF-8", target],
                               stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
            if not os.path.isdir(target):
                raise HarnessError("localedef failed for %s: %s" % (name, _decode(r.stderr)))
            open(os.path.join(target, ".dariza-ready"), "w").close()
    return root, name


# ---------------------------------------------------------------------------
# Results and background processes

class Result:
    """What one run gave: `rc` the full 32-bit exit code (None after a
    timeout), `out`/`err` the program's standard output and error, `crashed`
    true for an unhandled exception (an NTSTATUS error code as exit code or
    Wine's report of one), `timed_out`."""

    def __init__(self, rc, out, err, timed_out=False):
        self.rc, self.out, self.err, self.timed_out = rc, out, err, timed_out
        crash_text = "Unhandled exception" in err or "Unhandled page fault" in err
        crash_code = rc is not None and (0xC0000000 <= rc <= 0xC0FFFFFF or rc == 0x80000003)
        self.crashed = bool(crash_text or crash_code)

    @property
    def rc_signed(self):
        return None if self.rc is None else (self.rc - (1 << 32) if self.rc & 0x80000000 else self.rc)

    def __repr__(self):
        return "Result(rc=%r, crashed=%r, timed_out=%r, out=%r, err=%r)" % (
            self.rc, self.crashed, self.timed_out, self.out[-400:], self.err[-400:])


class Background:
    """A program running in the prefix beside the test; `stop()` ends it."""

    def __init__(self, popen, what):
        self.popen, self.what = popen, what

    def running(self):
        return self.popen.poll() is None

    def stop(self):
        if self.popen.poll() is None:
            self.popen.kill()
        try:
            self.popen.wait(timeout=10)
        except subprocess.TimeoutExpired:
            pass

    def wait(self, timeout):
        return self.popen.wait(timeout=timeout)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


# ---------------------------------------------------------------------------
# Template prefixes and prefix copies

def _wine_env(prefix, overrides=WINEDLLOVERRIDES, display=None, arch=None):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    if display:
        env["DISPLAY"] = display
    env["WINEPREFIX"] = prefix
    env["WINEDEBUG"] = "-all"
    env["WINEDLLOVERRIDES"] = overrides
    if arch:
        env["WINEARCH"] = "win32" if arch == 32 else "win64"
    return env


def _run_logged(cmd, env, log, timeout):
    with open(log, "ab") as f:
        return subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=f, stderr=f,
                              timeout=timeout).returncode


WINE_FONTS = "/usr/share/wine/fonts"


def install_wine_fonts(prefix):
    """Copies Wine's own TrueType fonts (Tahoma, the face "MS Shell Dlg"
    stands for) into the prefix's Fonts folder. This Wine build does not find
    them in its data folder and would draw the wizard in a wider substitute,
    which cuts its texts at the edges the layout gives them."""
    fonts = os.path.join(prefix, "drive_c", "windows", "Fonts")
    os.makedirs(fonts, exist_ok=True)
    if os.path.isdir(WINE_FONTS):
        for name in os.listdir(WINE_FONTS):
            if name.lower().endswith(".ttf"):
                shutil.copyfile(os.path.join(WINE_FONTS, name), os.path.join(fonts, name))


def template_prefix(arch, env=None):
    """The template prefix of a word size, made once per build with
    `wineboot -i` under a file lock (parallel tests wait for the first)."""
    env = env or Env()
    root = env.wine_root
    os.makedirs(root, exist_ok=True)
    tmpl = os.path.join(root, "tmpl%d" % arch)
    with open(os.path.join(root, "tmpl%d.lock" % arch), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(tmpl, ".dariza-ready")):
            return tmpl
        shutil.rmtree(tmpl, ignore_errors=True)
        new = tmpl + ".new"
        shutil.rmtree(new, ignore_errors=True)
        wenv = _wine_env(new, arch=arch)
        log = os.path.join(root, "tmpl%d.log" % arch)
        if _run_logged(["wineboot", "-i"], wenv, log, 300) != 0:
            raise HarnessError("wineboot -i failed for the %d-bit template (see %s)" % (arch, log))
        # No crash dialog, and no debugger of the system's choosing: an
        # unhandled exception ends the process with its exception code (Wine
        # prints a backtrace first), which Result.crashed sees.
        for cmd in (["reg", "add", r"HKCU\Software\Wine\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD",
                     "/d", "0", "/f"],
                    ["reg", "delete", r"HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug", "/v",
                     "Debugger", "/f"]):
            _run_logged(["wine"] + cmd, wenv, log, 120)
        _run_logged(["wineserver", "-w"], wenv, log, 120)
        install_wine_fonts(new)
        open(os.path.join(new, ".dariza-ready"), "w").close()
        os.rename(new, tmpl)
        return tmpl


def _copy_prefix(src, dst):
    shared = tuple(os.path.join(src, d) for d in _SHARED_DIRS)
    for dirpath, dirnames, filenames in os.walk(src):
        rel = os.path.relpath(dirpath, src)
        target_dir = os.path.join(dst, rel) if rel != "." else dst
        os.makedirs(target_dir, exist_ok=True)
        link = dirpath.startswith(shared)
        for name in dirnames[:]:
            s = os.path.join(dirpath, name)
            if os.path.islink(s):
                os.symlink(os.readlink(s), os.path.join(target_dir, name))
                dirnames.remove(name)
        for name in filenames:
            s, d = os.path.join(dirpath, name), os.path.join(target_dir, name)
            if os.path.islink(s):
                os.symlink(os.readlink(s), d)
            elif link:
                os.link(s, d)
            else:
                shutil.copy2(s, d)


_counter = itertools.count(1)


def _remove_abandoned(run_root):
    """Deletes the prefix copies of test processes that are gone (killed
    before they could clean up), ending their persistent servers first."""
    for name in os.listdir(run_root):
        parts = name.split("-")
        if len(parts) < 3 or not parts[1].isdigit():
            continue
        try:
            os.kill(int(parts[1]), 0)
            continue  # its test still runs
        except ProcessLookupError:
            pass
        except PermissionError:
            continue
        path = os.path.join(run_root, name)
        try:
            subprocess.run(["wineserver", "-k"], env=_wine_env(path), stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        except subprocess.TimeoutExpired:
            pass
        shutil.rmtree(path, ignore_errors=True)


def _exit_on_term(signum, frame):
    # CTest ends a test that runs too long with SIGTERM: leave through the
    # context managers, so the prefix's server is killed and its copy removed.
    raise SystemExit(128 + signum)


if signal.getsignal(signal.SIGTERM) == signal.SIG_DFL:
    try:
        signal.signal(signal.SIGTERM, _exit_on_term)
    except ValueError:  # not the main thread
        pass


class Prefix:
    """A private Wine prefix for one test, copied from the template of its
    word size, with its own `wineserver -p`.

    arch       32 (WINEARCH=win32) or 64 (win64; the installer runs under WOW64)
    winver     None, "winxp" or "win7": the Windows version that setup.exe and
               dariza.exe see (AppDefaults); set_winver() for other programs
    recorders  replace cacls.exe and Icacls.exe in the system folders by the
               recorder double (and tell Wine to run the files, not its own)
    graphics   None: no display at all, so a message box returns at once and
               no window can be made; "null": Wine's null display driver, so
               windows exist (the product-window double needs one) but a
               message box waits for ever (every run has a timeout anyway)
    display    an X display (see xvfb()) for the wizard
    keep       keep the prefix folder afterwards (also DARIZA_KEEP_PREFIX=1)
    code_page  None, or 932, 936, 949, 950: every Wine process of the prefix
               runs in that locale, so its ANSI code page is that one; the
               harness then writes and reads the programs' texts in it
    """

    def __init__(self, arch=32, winver=None, recorders=True, graphics=None, display=None, keep=None,
                 env=None, code_page=None):
        if arch not in (32, 64):
            raise ValueError("arch must be 32 or 64")
        self.arch, self.winver, self.recorders = arch, winver, recorders
        self.graphics, self.display = graphics, display
        self.keep = keep if keep is not None else os.environ.get("DARIZA_KEEP_PREFIX") == "1"
        self.env = env or Env()
        self.code_page = code_page
        self.encoding = "cp%d" % code_page if code_page else "cp1252"
        self._locale = unix_locale(code_page, self.env) if code_page else None
        self.path = None
        self._server = None
        self._info = None
        self._jobs = itertools.count(1)
        self._background = []

    # -- life cycle --------------------------------------------------------

    def __enter__(self):
        tmpl = template_prefix(self.arch, self.env)
        run_root = os.path.join(self.env.wine_root, "run")
        os.makedirs(run_root, exist_ok=True)
        _remove_abandoned(run_root)
        self.path = tempfile.mkdtemp(prefix="p%d-%d-%d-" % (self.arch, os.getpid(), next(_counter)),
                                     dir=run_root)
        os.rmdir(self.path)
        _copy_prefix(tmpl, self.path)
        os.remove(os.path.join(self.path, ".dariza-ready"))
        self.logs = os.path.join(self.path, "harness-logs")
        os.makedirs(self.logs, exist_ok=True)
        os.makedirs(self.win_to_host(TEST_DIR), exist_ok=True)
        if self.recorders:
            self._install_recorders()
        try:
            self._start_server()
            if self.graphics:
                self.reg_set(r"HKCU\Software\Wine\Drivers", "Graphics", self.graphics)
            if self.winver:
                for exe in ("setup.exe", "dariza.exe"):
                    self.set_winver(exe, self.winver)
            self.info()  # the throwaway first program: starts Wine's own services
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, *exc):
        for b in self._background:
            b.stop()
        self._stop_server()
        if self.path and not self.keep:
            shutil.rmtree(self.path, ignore_errors=True)
        return False

    def _overrides(self):
        return WINEDLLOVERRIDES + (";" + RECORDER_OVERRIDES if self.recorders else "")

    def wine_env(self, extra=None):
        e = _wine_env(self.path, self._overrides(), self.display)
        if self._locale:
            e["LOCPATH"], e["LANG"] = self._locale
            e["LC_ALL"] = e["LANG"]
        if extra:
            e.update(extra)
        return e

    def _start_server(self):
        log = open(os.path.join(self.logs, "wineserver.log"), "ab")
        # No pipes of ours: the server would keep them open for ever.
        self._server = subprocess.Popen(["wineserver", "-p", "-f"], env=self.wine_env(),
                                        stdin=subprocess.DEVNULL, stdout=log, stderr=log,
                                        start_new_session=True)
        log.close()
        # Wait for its socket, so the first program does not start a server
        # of its own (one that would not stay).
        deadline = time.monotonic() + 20
        while not self._server_dirs() and self._server.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)

    def _server_dirs(self):
        # The server's folder is named after the prefix's device and inode,
        # below a per-user folder in /tmp whose name varies between builds.
        st = os.stat(self.path)
        return glob.glob("/tmp/*wine*/server-%x-%x/socket" % (st.st_dev, st.st_ino))

    def _stop_server(self):
        if not self._server:
            return
        try:
            _run_logged(["wineserver", "-k"], self.wine_env(), os.path.join(self.logs, "wineserver.log"), 30)
        except subprocess.TimeoutExpired:
            pass
        try:
            self._server.wait(timeout=15)
        except subprocess.TimeoutExpired:
            os.killpg(self._server.pid, signal.SIGKILL)
            self._server.wait(timeout=15)
        self._server = None
        for sock in self._server_dirs():
            shutil.rmtree(os.path.dirname(sock), ignore_errors=True)

    def kill_all(self):
        """Ends every process of the prefix and starts a fresh server."""
        self._stop_server()
        self._start_server()

    def _install_recorders(self):
        recorder = self.env.double("recorder.exe")
        dirs = ["system32"] + (["syswow64"] if self.arch == 64 else [])
        for d in dirs:
            for name in ("cacls.exe", "icacls.exe"):
                target = os.path.join(self.path, "drive_c", "windows", d, name)
                if os.path.exists(target):
                    os.remove(target)  # a hard link to the template: never write through it
                shutil.copyfile(recorder, target)

    # -- paths -------------------------------------------------------------

    def win_to_host(self, winpath):
        """Host path of a Windows path; letter case is resolved against the
        existing files, as Windows would (missing parts keep their spelling)."""
        if len(winpath) < 2 or winpath[1] != ":":
            raise ValueError("not an absolute Windows path: %r" % winpath)
        drive = os.path.join(self.path, "dosdevices", winpath[0].lower() + ":")
        base = os.path.realpath(drive)
        parts = [p for p in winpath[2:].replace("/", "\\").split("\\") if p]
        cur = base
        for part in parts:
            exact = os.path.join(cur, part)
            if not os.path.exists(exact) and os.path.isdir(cur):
                low = part.lower()
                for name in os.listdir(cur):
                    if name.lower() == low:
                        exact = os.path.join(cur, name)
                        break
            cur = exact
        return cur

    def host_to_win(self, hostpath):
        hostpath = os.path.abspath(hostpath)
        c = os.path.realpath(os.path.join(self.path, "drive_c"))
        real = os.path.realpath(hostpath)
        if real == c or real.startswith(c + os.sep):
            return "C:\\" + os.path.relpath(real, c).replace("/", "\\").lstrip(".")
        return "Z:" + hostpath.replace("/", "\\")

    def read(self, winpath):
        """Bytes of a file in the prefix, or None."""
        try:
            with open(self.win_to_host(winpath), "rb") as f:
                return f.read()
        except (FileNotFoundError, NotADirectoryError, IsADirectoryError):
            return None

    def write(self, winpath, data):
        """Writes a file into the prefix (folders created)."""
        host = self.win_to_host(winpath)
        os.makedirs(os.path.dirname(host), exist_ok=True)
        with open(host, "wb") as f:
            f.write(data.encode(self.encoding) if isinstance(data, str) else data)

    def exists(self, winpath):
        return os.path.exists(self.win_to_host(winpath))

    def copy_in(self, hostfile, winpath):
        host = self.win_to_host(winpath)
        os.makedirs(os.path.dirname(host), exist_ok=True)
        shutil.copyfile(hostfile, host)
        return winpath

    # -- running programs --------------------------------------------------

    def _win(self, exe):
        return exe if len(exe) > 2 and exe[1] == ":" else self.host_to_win(exe)

    def run(self, exe, args="", timeout=60, cwd=None, cmdline=None, env=None):
        """Runs one program to its end and returns a Result.

        exe      a host path (outside the prefix it is reached through Z:) or
                 a Windows path
        args     a string: the rest of the command line, verbatim; or a list:
                 quoted as the C runtime expects
        cmdline  the whole command line, verbatim (argument 0 included)
        cwd      the Windows working folder
        env      extra environment variables
        The command line is passed to CreateProcessA exactly as given."""
        exe_win = self._win(exe)
        if cmdline is None:
            rest = join_args(args) if isinstance(args, (list, tuple)) else args
            cmdline = quote_arg(exe_win) + (" " + rest if rest else "")
        n = next(self._jobs)
        job_win = "%s\\jobs\\%d.job" % (TEST_DIR, n)
        rc_win = "%s\\jobs\\%d.rc" % (TEST_DIR, n)
        self.write(job_win, (cwd or "") + "\r\n" + rc_win + "\r\n" + cmdline)
        rc_host = self.win_to_host(rc_win)
        out_path = os.path.join(self.logs, "%d.out" % n)
        err_path = os.path.join(self.logs, "%d.err" % n)
        timed_out = False
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            proc = subprocess.Popen(["wine", self.env.double("dzrun.exe"), job_win], env=self.wine_env(env),
                                    stdin=subprocess.DEVNULL, stdout=out, stderr=err)
            try:
                proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                timed_out = True
                proc.kill()
                proc.wait(timeout=15)
                self.kill_all()  # the program itself, and any box it waits on
        with open(out_path, "rb") as f:
            out_text = _decode(f.read(), self.encoding)
        with open(err_path, "rb") as f:
            err_text = _decode(f.read(), self.encoding)
        rc = None
        if not timed_out:
            try:
                with open(rc_host) as f:
                    text = f.read().strip()
            except FileNotFoundError:
                raise HarnessError("the launcher reported nothing for %r: %s" % (cmdline, err_text))
            if text.startswith("start-failed"):
                raise HarnessError("cannot start %r: %s" % (cmdline, text))
            # Empty: the launcher was ended before it could report, as when a
            # restart ends the session under it; the exit code is not known.
            rc = int(text) if text else None
        return Result(rc, out_text, err_text, timed_out)

    def spawn(self, exe, args=(), env=None):
        """Starts a program in the background; returns a Background."""
        n = next(self._jobs)
        log = open(os.path.join(self.logs, "%d.bg" % n), "wb")
        proc = subprocess.Popen(["wine", exe] + list(args), env=self.wine_env(env), stdin=subprocess.DEVNULL,
                                stdout=log, stderr=log)
        log.close()
        b = Background(proc, exe)
        self._background.append(b)
        return b

    def probe(self, *args, timeout=60):
        """Runs the probe; returns its output lines (the verdict first)."""
        r = self.run(self.env.double("probe.exe"), list(args), timeout=timeout)
        if r.timed_out or r.crashed:
            raise HarnessError("probe %r failed: %r" % (args, r))
        lines = r.out.replace("\r\n", "\n").split("\n")
        return [l for l in lines if l != ""]

    @staticmethod
    def _fields(lines):
        d = {}
        for l in lines:
            k, _, v = l.partition("=")
            d[k] = _unescape(v)
        return d

    def settle(self, names=TRANSIENT_PROCESSES, timeout=60):
        """Waits until none of the named processes runs any more (the
        installer starts its permission commands without waiting for them).
        Returns False when they still ran at the deadline."""
        wanted = {n.lower() for n in names}
        deadline = time.monotonic() + timeout
        while True:
            if not wanted & {p.lower() for p in self.processes()}:
                return True
            if time.monotonic() > deadline:
                return False
            time.sleep(0.2)

    def processes(self):
        out = []
        for l in self.probe("procs")[1:]:
            name = l.split("\t", 1)[0]
            if name.startswith("proc="):
                out.append(_unescape(name[5:]))
        return out

    def restart(self, timeout=300):
        """`wineboot -r`: a simulated restart, which runs the RunOnce entries
        (and waits for them). Returns the Result of wineboot itself."""
        n = next(self._jobs)
        out_path = os.path.join(self.logs, "%d.restart" % n)
        with open(out_path, "wb") as f:
            proc = subprocess.Popen(["wineboot", "-r"], env=self.wine_env(), stdin=subprocess.DEVNULL, stdout=f,
                                    stderr=f)
            try:
                rc = proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait(timeout=15)
                self.kill_all()
                return Result(None, "", "", timed_out=True)
        with open(out_path, "rb") as f:
            text = _decode(f.read())
        return Result(rc, "", text)

    # -- system folders ----------------------------------------------------

    def info(self):
        """The probe's sysinfo: windows, system, programfiles (as a 32-bit
        program sees it), commonprograms, commondesktop, wow64, major, minor."""
        if self._info is None:
            lines = self.probe("sysinfo")
            self._info = self._fields(lines[1:])
        return self._info

    @property
    def windows_dir(self):
        return self.info()["windows"]

    @property
    def program_files(self):
        return self.info()["programfiles"]

    @property
    def common_programs(self):
        return self.info()["commonprograms"]

    # -- registry ----------------------------------------------------------

    @staticmethod
    def _parse_value(fields):
        t, data = int(fields["type"]), fields["data"]
        if t in (1, 2):  # REG_SZ, REG_EXPAND_SZ
            return data
        if t == 4:
            return int(data)
        if t == 7:
            return [s for s in data.split("\0") if s]
        return bytes.fromhex(data)

    def reg(self, key, value="", view=32):
        """A registry value: str for REG_SZ, int for REG_DWORD, list for
        REG_MULTI_SZ, bytes otherwise; None when the key or value is missing.
        value "" is the key's default value; view 32 or 64 (KEY_WOW64_64KEY)."""
        lines = self.probe("regget", str(view), key, value)
        if lines[0] != "ok":
            return None
        return self._parse_value(self._fields(lines[1:]))

    def reg_exists(self, key, view=32):
        return self.probe("regkeys", str(view), key)[0] == "ok"

    def reg_keys(self, key, view=32):
        """Subkey names, or None when the key is missing."""
        lines = self.probe("regkeys", str(view), key)
        if lines[0] != "ok":
            return None
        return [_unescape(l[4:]) for l in lines[1:] if l.startswith("key=")]

    def reg_values(self, key, view=32):
        """{name: data} in the key's order ("" is the default value), or None."""
        lines = self.probe("regvalues", str(view), key)
        if lines[0] != "ok":
            return None
        out, cur = {}, {}
        for l in lines[1:]:
            k, _, v = l.partition("=")
            cur[k] = _unescape(v)
            if k == "data":
                out[cur["name"]] = self._parse_value(cur)
                cur = {}
        return out

    def reg_set(self, key, value, data, kind="sz", view=32):
        """Writes a value (kind "sz", "expand_sz" or "dword"), creating the key."""
        if self.probe("regset", str(view), key, value, kind, str(data))[0] != "ok":
            raise HarnessError("cannot set %s\\%s" % (key, value))

    def reg_delete(self, key, value=None, view=32):
        """Deletes a value, or (value None) the key with its subkeys."""
        args = ["regdel", str(view), key] + ([value] if value is not None else [])
        return self.probe(*args)[0] == "ok"

    def set_winver(self, exe_name, version):
        """The Windows version one program sees: "winxp" (5.1) or "win7" (6.1)."""
        self.reg_set("HKCU\\Software\\Wine\\AppDefaults\\" + exe_name, "Version", version)

    # -- services, links, security, atoms, files --------------------------

    def service(self, name):
        """dict(type, start, error (ints), group, image, display, state) or None."""
        lines = self.probe("service", name)
        if lines[0] != "ok":
            return None
        d = self._fields(lines[1:])
        for k in ("type", "start", "error"):
            d[k] = int(d[k])
        return d

    def control(self, name, code):
        """Sends a control code to a service (ControlService); returns
        dict(result (bool), error (int), state), or None without the service."""
        lines = self.probe("control", name, str(code))
        if lines[0] != "ok":
            return None
        d = self._fields(lines[1:])
        return dict(result=d["result"] == "1", error=int(d["error"]), state=d["state"])

    def link(self, winpath):
        """A shell link read back through IShellLinkA: dict(path, args, icon
        (int), iconpath, workdir), or None when there is no such file."""
        lines = self.probe("link", winpath)
        if lines[0] == "nolink":
            return None
        if lines[0] != "ok":
            raise HarnessError("not a shell link: " + winpath)
        d = self._fields(lines[1:])
        d["icon"] = int(d["icon"])
        return d

    def _security_kind(self, path, view):
        if path.upper().startswith(("HKLM\\", "HKCU\\", "HKCR\\", "HKU\\", "HKEY_")):
            return "key64" if view == 64 else "key"
        return "file"

    def acl(self, path, view=32, types=False):
        """The DACL of a file or folder ("C:\\...") or a registry key
        ("HKLM\\..."): a list of (trustee, access_mask, ace_flags), allowed
        entries only unless types=True, which gives (type, trustee, mask,
        flags) with type "allow" or "deny". None for a null DACL."""
        lines = self.probe("acl", self._security_kind(path, view), path)
        if lines[0] == "nulldacl":
            return None
        if lines[0] != "ok":
            raise HarnessError("cannot read the access list of %s: %s" % (path, lines[0]))
        out = []
        for l in lines[1:]:
            f = dict(p.partition("=")[::2] for p in l.split("\t"))
            entry = (_unescape(f["trustee"]), int(f["mask"], 16), int(f["flags"], 16))
            if types:
                out.append((f["ace"],) + entry)
            elif f["ace"] == "allow":
                out.append(entry)
        return out

    def owner(self, path, view=32):
        lines = self.probe("owner", self._security_kind(path, view), path)
        if lines[0] != "ok":
            raise HarnessError("cannot read the owner of %s: %s" % (path, lines[0]))
        return self._fields(lines[1:])["owner"]

    def atom(self, name):
        """Whether the global atom exists (GlobalFindAtomA)."""
        return self._fields(self.probe("atom", name)[1:])["atom"] == "1"

    def attrs(self, winpath):
        """File attributes (GetFileAttributesA), or None when missing."""
        lines = self.probe("attr", winpath)
        return int(self._fields(lines[1:])["attr"]) if lines[0] == "ok" else None

    def window(self, class_name):
        """Whether a top-level window of that class exists (FindWindowA)."""
        return self.probe("window", class_name)[0] == "ok"

    # -- the doubles -------------------------------------------------------

    def recorded(self, tool=None, event=None, by_start=False):
        """The doubles' events in order: dicts with seq (int), tool (the
        program or library file name in lower case), image (its full path),
        cmdline, cwd, event, pid, started (the process's creation time), at
        (the event's time) and extra (dict of facts). Filter by tool/event.
        Processes started without waiting (the permission commands) record
        in the order they happen to run; by_start=True orders each program's
        first event by its process's creation time (the order the programs
        were started) and every other event by its own time."""
        data = self.read(RECORD_LOG) or b""
        out = []
        # Only whole lines: the text after the last CR LF may still be written.
        for line in _decode(data, self.encoding).split("\r\n")[:-1]:
            parts = line.split("\t")
            if len(parts) < 6 or not parts[0].isdigit():
                continue
            extra = {}
            for p in parts[6:]:
                if p:
                    k, _, v = p.partition("=")
                    extra[_unescape(k)] = _unescape(v)
            rec = dict(seq=int(parts[0]), tool=_unescape(parts[1]), image=_unescape(parts[2]),
                       cmdline=_unescape(parts[3]), cwd=_unescape(parts[4]), event=_unescape(parts[5]),
                       pid=int(extra.pop("pid", 0)), started=int(extra.pop("started", 0)),
                       at=int(extra.pop("at", 0)), extra=extra)
            if (tool is None or rec["tool"] == tool.lower()) and (event is None or rec["event"] == event):
                out.append(rec)
        if by_start:
            # A program's first event happens as it starts: it counts from its
            # process's creation; every later event, and those of libraries
            # inside another program, from the moment it was recorded.
            first = {}
            for r in out:
                first.setdefault(r["pid"], r["seq"])

            def when(r):
                own = r["tool"].endswith(".exe") and r["image"].lower().endswith(r["tool"])
                return r["started"] if (own and first[r["pid"]] == r["seq"]) or not r["at"] else r["at"]

            out.sort(key=lambda r: (when(r), r["seq"]))
        return out

    def clear_recorded(self):
        host = self.win_to_host(RECORD_LOG)
        if os.path.exists(host):
            os.remove(host)

    def wait_recorded(self, tool, event, count=1, timeout=30):
        """Waits until the log holds `count` such events; returns them."""
        deadline = time.monotonic() + timeout
        while True:
            recs = self.recorded(tool, event)
            if len(recs) >= count:
                return recs
            if time.monotonic() > deadline:
                raise HarnessError("no %s/%s event within %ss (log: %r)" % (tool, event, timeout, self.recorded()))
            time.sleep(0.1)

    def set_double_config(self, section, key, value):
        """A setting of the doubles (C:\\dariza-test\\config.ini): section is
        the double's base name in lower case ("ostsrv", "update", "cacls",
        "icacls"); keys: exit, sleep_ms, watch (recorder); start, pending_ms,
        lifetime_ms, exit (service program)."""
        host = self.win_to_host(CONFIG_INI)
        sections, order = {}, []
        if os.path.exists(host):
            cur = None
            for line in open(host, encoding="cp1252").read().splitlines():
                if line.startswith("[") and line.endswith("]"):
                    cur = line[1:-1]
                    order.append(cur)
                    sections[cur] = {}
                elif cur is not None and "=" in line:
                    k, _, v = line.partition("=")
                    sections[cur][k] = v
        if section not in sections:
            order.append(section)
            sections[section] = {}
        sections[section][key] = str(value)
        text = "".join("[%s]\r\n%s" % (s, "".join("%s=%s\r\n" % kv for kv in sections[s].items())) for s in order)
        self.write(CONFIG_INI, text)

    def _wait_started(self, bg, tool, events, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            recs = [r for r in self.recorded(tool) if r["event"] in events]
            if recs:
                return recs[-1]
            if not bg.running():
                break
            time.sleep(0.1)
        bg.stop()
        raise HarnessError("%s did not start (log: %r)" % (tool, self.recorded()))

    def start_window_double(self, ignore_quit=False, seconds=60, exe=None):
        """Starts the product-window double (class "TOstraWatchSvr") and
        waits until its window exists. Needs graphics="null" or a display.
        `exe` runs another copy of it (e.g. the installed OstraSvr.exe)."""
        if not (self.graphics or self.display):
            raise HarnessError("the window double needs Prefix(graphics='null') or a display")
        args = (["/ignore-quit"] if ignore_quit else []) + ["/seconds=%d" % seconds]
        exe = exe or self.env.double("OstraSvr.exe")
        bg = self.spawn(exe, args)
        tool = exe.replace("\\", "/").rsplit("/", 1)[-1].lower()
        rec = self._wait_started(bg, tool, ("ready", "no_window"), 30)
        if rec["event"] != "ready":
            bg.stop()
            raise HarnessError("the window double made no window")
        return bg

    def lock_file(self, winpath, seconds=120):
        """Holds a file open without any sharing (created when missing) until
        .stop() or `seconds`; returns once the file is held."""
        bg = self.spawn(self.env.double("locker.exe"), ["/file", winpath, "/seconds=%d" % seconds])
        rec = self._wait_started(bg, "locker.exe", ("locked", "lock_failed"), 30)
        if rec["event"] != "locked":
            bg.stop()
            raise HarnessError("cannot lock %s: %r" % (winpath, rec))
        return bg

    def hold_mutex(self, name=MUTEX_NAME, seconds=120):
        """Holds a named mutex (by default the installer's) until .stop()."""
        before = len(self.recorded("locker.exe", "holding"))
        bg = self.spawn(self.env.double("locker.exe"), ["/mutex", name, "/seconds=%d" % seconds])
        deadline = time.monotonic() + 30
        while len(self.recorded("locker.exe", "holding")) <= before:
            if time.monotonic() > deadline or not bg.running():
                bg.stop()
                raise HarnessError("cannot hold the mutex " + name)
            time.sleep(0.1)
        return bg

    def trace(self, *functions):
        """Makes Wine print every call of the named functions (for example
        "KERNEL32.LoadLibraryExA") with its arguments; returns the environment
        to pass to run(), whose Result.err then holds the trace (read it with
        relay_calls()). Wine accepts calls that Windows refuses: this shows
        what the installer actually passed."""
        self.reg_set(r"HKCU\Software\Wine\Debug", "RelayInclude", ";".join(functions))
        return {"WINEDEBUG": "+relay"}

    def hold_library(self, winpath, seconds=120):
        """A process that keeps the library at `winpath` loaded (as another
        program keeps a product DLL) until .stop() or `seconds`; returns once
        it is loaded."""
        bg = self.spawn(self.env.double("dllholder.exe"), [winpath, "/seconds=%d" % seconds])
        rec = self._wait_started(bg, "dllholder.exe", ("loaded", "load_failed"), 30)
        if rec["event"] != "loaded":
            bg.stop()
            raise HarnessError("cannot load %s: %r" % (winpath, rec))
        return bg


# ---------------------------------------------------------------------------
# X display for the wizard

@contextlib.contextmanager
def xvfb(screen="1024x768x24", env=None):
    """Starts Xvfb on a free display and yields its name (":N").

    Xvfb picks the display itself (-displayfd) and tells us its number once
    it listens, so two tests starting at the same moment can never take the
    same display (guessing from the lock files raced: the loser's test then
    drew on the winner's server and lost it when that test ended)."""
    env = env or Env()
    os.makedirs(env.wine_root, exist_ok=True)
    for _ in range(3):
        rfd, wfd = os.pipe()
        log = open(os.path.join(env.wine_root, "xvfb-%d.log" % os.getpid()), "ab")
        try:
            proc = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", screen, "-nolisten", "tcp"],
                                    stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(wfd,))
        finally:
            log.close()
            os.close(wfd)
        number = b""
        deadline = time.monotonic() + 15
        with os.fdopen(rfd, "rb", buffering=0) as r:
            while not number.endswith(b"\n") and time.monotonic() < deadline:
                ready, _, _ = select.select([r], [], [], 0.2)
                if ready:
                    chunk = r.read(16)
                    if not chunk:
                        break
                    number += chunk
        if number.strip().isdigit() and proc.poll() is None:
            try:
                yield ":%d" % int(number)
            finally:
                proc.terminate()
                try:
                    proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    proc.kill()
            return
        if proc.poll() is None:
            proc.kill()
        proc.wait()
    raise HarnessError("Xvfb did not start (log: %s)" % os.path.join(env.wine_root, "xvfb-%d.log" % os.getpid()))


def screenshot(display, path):
    """Saves the whole screen of an X display as a PNG file."""
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    subprocess.run(["import", "-display", display, "-window", "root", path], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60, check=True)
    return path


# ---------------------------------------------------------------------------
# Packages

PRODUCT = dict(name="Lantern Guard", ver="2.4.1.7", publish="Lantern Works", url="http://lantern.example/")

MESSAGES = [
    ("setup_Welcome", ""),
    ("setup_License", "License Agreement,Please read the following important information before continuing."),
    ("setup_Destination", "Select Destination Directory,Where should $name be installed?"),
    ("setup_Installing", "Installing,Please wait while Setup installs $name on your computer."),
    ("setup_Password", "Password, $name is password protected."),
    ("setup_CompleteReboot", "Complete Setup,Setup has finished installing $name on your computer."),
    ("setup_SetupBtn", "&Install"),
    ("setup_CompleteBtn", "&Finish"),
    ("setup_AcceptBtn", "I &Accept"),
    ("setup_DirError", "This is an incorrect directory path."),
    ("setup_DirExist", "The directory:<br>$setupdir<br>already exists. Would you like to install to that "
                       "directory anyway?"),
    ("setup_Cancel", "Exit Setup,Setup is not complete. If you quit now, the program will not be installed. You may "
                     "run the Setup program again at another time to complete the installation.<br>Exit Setup?"),
    ("setup_OldVersionFound", "An earlier product is installed: %s.<br>Remove it before installing $name."),
    ("setup_RetryPass", "The passwords you typed do not match. Please re-enter the passwords."),
    ("setup_InitPass", "You must set an administrator password."),
    ("setup_SavePass", "The password was changed. Please keep it in mind."),
]

CAPTIONS = [
    ("Caption", "Install "),
    ("Welcome1", "Welcome to $name Setup Wizard"),
    ("Welcome2", "This will install $name($ver) on your computer.<br><br>It is recommended that you close all other "
                 "applications before continuing.<br><br>Click Next to continue, or Cancel to exit Setup."),
    ("Agree", "I &accept the agreement"),
    ("Disagree", "I &do not accept the agreement"),
    ("Folder1", "To install to the default $name folder, click the Next button."),
    ("Folder2", "To install $name to a different folder, click the Browse button. "),
    ("FolderButton", "&Browse..."),
    ("FolderInstalled", "Can not change the destination directory.<br><br>If you want to install to another "
                        "directory, please uninstall current version."),
    ("PrepareLabel", "Click Install to continue with the installation,<br>Or click Back if you want to review or "
                     "change any settings."),
    ("InstallLabel", "Please wait while Setup installs $name on your computer."),
    ("PassLabel", "$name requires an administrator password to configure, turn off and uninstall. Choose an "
                  "administrator password and type it below."),
    ("Password1", "Administrator password"),
    ("Password2", "Confirm password"),
    ("Complete", "Installation completed.<br><br>This program can be called up by the shortcut icon."),
    ("CompleteReboot", "To complete the installation of $name, Setup must restart your computer."),
    ("RebootCheck", "Restart the computer now."),
    ("UninstallDesc", "Welcome to the $name Uninstall Wizard.<br><br>This will Uninstall $name ($ver) from your "
                      "computer."),
    ("PrevButton", "< &Back"),
    ("NextButton", "&Next >"),
    ("CancelButton", "&Cancel"),
]

SHORTCUTS = [
    "assist=ZIZIV.exe",
    "$group\\Help=$setupdir\\help.chm",
    "$group\\Review URL Log=$setupdir\\logview.exe",
    "$group\\$name Setings=$setupdir\\OstSetu1.exe",
    "$group\\Run $name=$setupdir\\OstraSvr.exe",
    "$group\\Uninstall $name=$setupdir\\uninst.exe",
]

_SETTING_SECTIONS = {"setupdir": "setup", "config": "setup", "initpwd": "setup", "name": "product",
                     "ver": "product", "guid": "product", "school": "product", "publish": "product",
                     "url": "product"}


def resource_text(messages=None, captions=None, shortcut=SHORTCUTS, sections=None, head=(), tail=(), **settings):
    """A complete resource text (CR LF lines) modelled on the shipped one.

    settings  keyword per setting key (name, ver, guid, school, setupdir,
              config, initpwd, publish, url): a text sets it (in its usual
              section), None drops the line
    messages  {key: text or None}: change, add or drop " setup_..." lines
    captions  {component: text or None}: the same for "#setup_..." lines
    shortcut  the "[shortcut]" lines; None drops the section
    sections  {name: [lines] or None}: replace, add or drop other sections
    head/tail lines put before the first header / after everything
    """
    values = {"setupdir": "$pf\\Filter", "config": "\"$setupdir\\update.exe\" -C", "initpwd": "1",
              "name": PRODUCT["name"], "ver": PRODUCT["ver"], "school": "0", "publish": PRODUCT["publish"],
              "url": PRODUCT["url"]}
    for k, v in settings.items():
        if k not in _SETTING_SECTIONS:
            raise TypeError("unknown setting %r" % k)
        values[k] = v

    def merged(base, changes):
        d = dict(base)
        for k, v in (changes or {}).items():
            d[k] = v
        return [(k, v) for k, v in d.items() if v is not None]

    lines = [" %s=%s" % kv for kv in merged(MESSAGES, messages)]
    lines += ["#setup_%s=%s" % kv for kv in merged(CAPTIONS, captions)]
    lines += list(head)
    body = {
        "setup": [],
        "resource": ["setup1=setup1.bmp", "setup2=setup2.bmp"],
        "files": ["archive=dariza.tmp"],
        "shortcut": list(shortcut) if shortcut is not None else None,
        "uninst": ["desc=#setup_UninstallDesc"],
        "product": [],
    }
    for key in ("setupdir", "config", "initpwd", "name", "ver", "guid", "school", "publish", "url"):
        if values.get(key) is not None:
            body[_SETTING_SECTIONS[key]].append("%s=%s" % (key, values[key]))
    for name, content in (sections or {}).items():
        body[name] = list(content) if content is not None else None
    for name, content in body.items():
        if content is None:
            continue
        lines.append("")
        lines.append("[%s]" % name)
        lines += content
    lines += list(tail)
    return "\r\n".join(lines) + "\r\n"


_default_resource_text = resource_text

# The archive table of the shipped package: slot -> (target, switches).
ARCHIVE_TABLE = [
    ("$setupdir\\desktop.ini", ""), ("$setupdir\\ostrah.ini", ""), ("$setupdir\\Flt.dll", ""),
    ("$setupdir\\OstSrv.exe", ""), ("$setupdir\\OstraR.dll", ""), ("$setupdir\\OstraRes.dll", ""),
    ("$setupdir\\OstraSvr.exe", "/AUTORUN /CORE"), ("$setupdir\\OstraSvr.log", ""), ("$setupdir\\Ostlogin.dll", ""),
    ("$setupdir\\Ostsetu1.exe", ""), ("$setupdir\\OstAbout.exe", ""), ("$setupdir\\uninst.exe", ""),
    ("$setupdir\\Forbid.htm", ""), ("$setupdir\\Forbid_url.htm", ""), ("$setupdir\\time_limit.htm", ""),
    ("$setupdir\\only_white.htm", ""), ("$setupdir\\help.chm", ""), ("$setupdir\\logview.exe", ""),
    ("$setupdir\\Setup.ini", "/SETTINGS"), ("$setupdir\\sxdomain.dat", ""), ("$setupdir\\ostdrv.sys", ""),
    ("$setupdir\\ostfs.sys", ""), ("$setupdir\\ostfs64.sys", ""), ("$setupdir\\OstNokl.sys", ""),
    ("$setupdir\\OstNokl64.sys", ""), ("$setupdir\\OstR.exe", ""), ("$setupdir\\ostraprx.exe", ""),
    ("$setupdir\\flt64.dll", ""), ("$setupdir\\parent.ico", ""), ("$setupdir\\kids.ico", ""),
    ("$setupdir\\BWK.dat", "/SETTINGS"), ("$windows\\ZIZIV.exe", ""),
]

BIG_FILE = "$setupdir\\help.chm"      # the entry over 1 MiB
EMPTY_FILE = "$setupdir\\OstraSvr.log"


def filler(name, size=None):
    """Deterministic contents for a product file that no test runs."""
    if size is not None:
        return random.Random(name).randbytes(size)
    return ("%s: test content of the demo product\r\n" % name).encode("cp1252")


def standard_entries(doubles=None, extras=True):
    """The 33-34 entries of a package as built: the 32 slots of the archive
    table (their names and switches) with the doubles where the installer
    runs or loads them: OstSrv.exe (service program), OstraR.dll, OstraSvr.exe
    (product window), Ostlogin.dll (when the wizard's double is built);
    OstraSvr.log is empty and help.chm is 1.25 MiB. With extras, also
    "$setupdir\\update.exe" (recorder: the "config" command runs it) and
    "$setupdir\\OstraObj.dll" (COM double).
    Items: (target, bytes or host path, switches)."""
    if doubles is None or isinstance(doubles, Env):
        doubles = (doubles or Env()).doubles

    def dbl(name):
        p = os.path.join(doubles, name)
        if not os.path.exists(p):
            raise HarnessError("test double missing: " + p)
        return p

    by_name = {
        "$setupdir\\OstSrv.exe": dbl("OstSrv.exe"),
        "$setupdir\\OstraR.dll": dbl("OstraR.dll"),
        "$setupdir\\OstraSvr.exe": dbl("OstraSvr.exe"),
        EMPTY_FILE: b"",
        BIG_FILE: filler(BIG_FILE, 1280 * 1024),
    }
    login = os.path.join(doubles, "Ostlogin.dll")
    if os.path.exists(login):
        by_name["$setupdir\\Ostlogin.dll"] = login
    entries = [(t, by_name.get(t, filler(t)), sw) for t, sw in ARCHIVE_TABLE]
    if extras:
        entries.append(("$setupdir\\update.exe", dbl("recorder.exe"), ""))
        entries.append(("$setupdir\\OstraObj.dll", dbl("OstraObj.dll"), ""))
    return entries


def entry_bytes(entry):
    """The contents of one entry of standard_entries()."""
    src = entry[1]
    if isinstance(src, (bytes, bytearray)):
        return bytes(src)
    with open(src, "rb") as f:
        return f.read()


class PackError(HarnessError):
    pass


_pkg_counter = itertools.count(1)


def build_package(workdir, entries, resource_text=None, images=None, licence=None, unsigned_tail=True,
                  extra_args=(), output=None, stub=None, resource_library=None, env=None, encoding="cp1252"):
    """Builds an installer with dariza-pack and returns its path.

    entries           (target, bytes or host path, switches) items in slot order
    resource_text     the text (str or bytes) for the reference library, or
    resource_library  a ready library file instead
    images            {name: bytes or host path}, e.g. {"setup1.bmp": ...}
    licence           the licence text (str or bytes), or None
    unsigned_tail     reserve the 6,520-byte tail so an unsigned package works
    encoding          how the file list, resource text and licence given as
                      str are written ("utf-8" for a package of another code
                      page, with --code-page in extra_args)
    """
    env = env or Env()
    env.require(env.pack, stub or env.setup_exe, env.resdll)
    n = next(_pkg_counter)
    base = os.path.join(workdir, "pkg%d" % n)
    data_dir = os.path.join(base, "files")
    os.makedirs(data_dir, exist_ok=True)
    lines = []
    for i, (target, src, switches) in enumerate(entries):
        if isinstance(src, (bytes, bytearray)):
            path = os.path.join(data_dir, "slot%02d.bin" % i)
            with open(path, "wb") as f:
                f.write(src)
        else:
            path = os.path.abspath(str(src))
        if isinstance(switches, (list, tuple)):
            switches = " ".join(switches)
        fields = [os.path.relpath(path, base), target] + ([switches] if switches else [])
        lines.append("\t".join(fields))
    file_list = os.path.join(base, "files.lst")
    with open(file_list, "wb") as f:
        f.write(("\n".join(lines) + "\n").encode(encoding))

    out = output or os.path.join(base, "setup.exe")
    cmd = [env.pack, "build", "--stub", stub or env.setup_exe, "--files", file_list]
    if resource_library:
        cmd += ["--resource-library", str(resource_library)]
    else:
        text = resource_text if resource_text is not None else _default_resource_text()
        rt = os.path.join(base, "resource.txt")
        with open(rt, "wb") as f:
            f.write(text.encode(encoding) if isinstance(text, str) else text)
        cmd += ["--resource-text", rt, "--reference-library", env.resdll]
        for name, data in (images or {}).items():
            if isinstance(data, (bytes, bytearray)):
                p = os.path.join(base, name)
                with open(p, "wb") as f:
                    f.write(data)
            else:
                p = str(data)
            cmd += ["--image", "%s=%s" % (name, p)]
    if licence is not None:
        lic = os.path.join(base, "licence.txt")
        with open(lic, "wb") as f:
            f.write(licence.encode(encoding) if isinstance(licence, str) else licence)
        cmd += ["--licence", lic]
    if unsigned_tail:
        cmd.append("--unsigned-tail")
    cmd += list(extra_args) + ["--output", out]
    r = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, timeout=300)
    if r.returncode != 0:
        # The builder speaks UTF-8, whatever code page the package is for.
        raise PackError("dariza-pack failed (%d): %s %s" % (r.returncode, _decode(r.stdout, "utf-8"),
                                                            _decode(r.stderr, "utf-8")))
    return out


def pe_info(path):
    """Machine, subsystem, imported DLL names, embedded manifest text and
    section names of a PE file (host side), read from its headers."""
    import struct
    with open(path, "rb") as f:
        data = f.read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise HarnessError("not a PE file: " + path)
    machine, nsections = struct.unpack_from("<HH", data, pe + 4)
    opt_size = struct.unpack_from("<H", data, pe + 20)[0]
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    subsystem = struct.unpack_from("<H", data, opt + 68)[0]
    dirs = opt + (96 if magic == 0x10B else 112)
    res_rva, res_size = struct.unpack_from("<II", data, dirs + 8 * 2)
    sec = opt + opt_size
    sections = []
    for i in range(nsections):
        name, vsize, va, rsize, raw = struct.unpack_from("<8sIIII", data, sec + 40 * i)
        sections.append((name.rstrip(b"\0").decode(), va, vsize, raw, rsize))

    def rva_to_off(rva):
        for _, va, vsize, raw, rsize in sections:
            if va <= rva < va + max(vsize, rsize):
                return raw + rva - va
        raise HarnessError("RVA outside sections")

    imports = []
    imp_rva = struct.unpack_from("<I", data, dirs + 8 * 1)[0]
    if imp_rva:
        off = rva_to_off(imp_rva)
        while True:
            name_rva = struct.unpack_from("<I", data, off + 12)[0]
            if name_rva == 0:
                break
            n = rva_to_off(name_rva)
            imports.append(data[n:data.index(b"\0", n)].decode("ascii", errors="replace"))
            off += 20

    manifest = None
    if res_rva:
        root = rva_to_off(res_rva)

        def entries(off):
            named, ids = struct.unpack_from("<HH", data, off + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", data, off + 16 + 8 * i)
                yield name, target

        for type_id, t in entries(root):
            if type_id == 24 and t & 0x80000000:  # RT_MANIFEST
                for _, n in entries(root + (t & 0x7FFFFFFF)):
                    for _, lang in entries(root + (n & 0x7FFFFFFF)):
                        d_rva, d_size = struct.unpack_from("<II", data, root + lang)
                        off = rva_to_off(d_rva)
                        manifest = data[off:off + d_size].decode("utf-8", errors="replace")
    return dict(machine=machine, subsystem=subsystem, manifest=manifest, imports=imports,
                sections=[s[0] for s in sections])


def relay_calls(trace, function):
    """The calls of `function` (letter case ignored) in a relay trace (see
    Prefix.trace), in order, each as its list of arguments: an int for a
    number, the text for a string argument (unescaped)."""
    head = ("call " + function + "(").lower()
    calls = []
    for line in trace.splitlines():
        at = line.lower().find(head)
        if at < 0:
            continue
        i, args, cur, text = at + len(head), [], "", None
        while i < len(line):
            c = line[i]
            if c == '"' and text is None:
                text, i = [], i + 1
                while i < len(line) and line[i] != '"':
                    if line[i] == "\\" and i + 1 < len(line):
                        i += 1
                        text.append({"n": "\n", "r": "\r", "t": "\t"}.get(line[i], line[i]))
                    else:
                        text.append(line[i])
                    i += 1
            elif c in ",)":
                args.append("".join(text) if text is not None else int(cur.strip() or "0", 16))
                cur, text = "", None
                if c == ")":
                    break
            elif text is None:
                cur += c
            i += 1
        calls.append(args)
    return calls
