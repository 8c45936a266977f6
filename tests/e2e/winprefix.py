"""Private Wine prefixes: the template prefixes, their copies, each copy's
own server, and running programs in it (one run to its end, or in the
background). What is read back through the probe, the doubles' log and the
relay trace are the mixins in probe.py, doubleslog.py and relaytrace.py."""

import fcntl
import glob
import itertools
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from buildenv import TEMP_DIR, TEST_DIR, Env, HarnessError
from doubleslog import DoublesLog
from probe import ProbeReads
from relaytrace import RelayTrace
from wintext import _decode, join_args, quote_arg

WINEDLLOVERRIDES = "mscoree,mshtml=;winemenubuilder.exe=d"
RECORDER_OVERRIDES = "cacls.exe,icacls.exe=n"

# The parts of a prefix that no test writes: hard-linked from the template
# instead of copied (a 64-bit prefix is over a gigabyte). Everything else,
# the registry files above all, is copied, because Wine rewrites files in place.
_SHARED_DIRS = ("drive_c/windows/system32", "drive_c/windows/syswow64", "drive_c/windows/winsxs")
# Processes that the installer starts and does not wait for, or that run it.
TRANSIENT_PROCESSES = ("cacls.exe", "icacls.exe", "update.exe", "recorder.exe", "setup.exe",
                       "dariza.exe", "wineboot.exe")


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


# ---------------------------------------------------------------------------
# Locales: Wine takes a process's ANSI code page from its Unix locale

# The Unix locale of each double-byte ANSI code page.
LOCALES = {932: "ja_JP", 936: "zh_CN", 949: "ko_KR", 950: "zh_TW", 1257: "lt_LT"}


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
        try:
            _make_template(new, wenv, log, arch)
        except BaseException:
            end_prefix_processes(new)  # a step that timed out left its programs and server
            raise
        install_wine_fonts(new)
        open(os.path.join(new, ".dariza-ready"), "w").close()
        os.rename(new, tmpl)
        return tmpl


def plain_prefix64(path, wenv):
    """A bare 64-bit prefix at `path` for the Windows builder, kept across
    runs: made once with `wineboot -i` under a file lock (parallel tests
    wait for the first), in a folder of its own that is renamed into place
    only when the boot succeeded and left its registry, so a half-made
    prefix is never taken for a made one. `wenv` is the environment to run
    Wine with, its WINEPREFIX replaced."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(os.path.join(path, ".dariza-ready")):
            return path
        shutil.rmtree(path, ignore_errors=True)
        new = path + ".new"
        shutil.rmtree(new, ignore_errors=True)
        log = path + ".log"
        env = dict(wenv, WINEPREFIX=new)
        try:
            rc = _run_logged(["/usr/lib/wine/wine64", "wineboot", "-i"], env, log, 300)
            _run_logged(["/usr/lib/wine/wineserver", "-w"], env, log, 120)
        except BaseException:
            end_prefix_processes(new)
            raise
        if rc != 0 or not os.path.exists(os.path.join(new, "system.reg")):
            raise HarnessError("wineboot -i failed for the prefix %s (see %s)" % (path, log))
        open(os.path.join(new, ".dariza-ready"), "w").close()
        os.rename(new, path)
        return path


def _make_template(new, wenv, log, arch):
    """wineboot -i, then the settings every test prefix has."""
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


def _inside(path, roots):
    if path.endswith(" (deleted)"):
        path = path[:-len(" (deleted)")]
    path = os.path.normpath(path)
    return any(path == r or path.startswith(r + os.sep) for r in roots)


# How many scans in a row must find nothing before a prefix counts as ended.
_EMPTY_SCANS = 3


def wine_processes(root, by_cwd=True):
    """The processes of the prefixes at `root` or below it: every process
    whose WINEPREFIX names such a folder (Wine hands it on to every program
    it starts, and to the server) or, with `by_cwd`, whose working folder
    lies there. [(pid, WINEPREFIX or None, command line)]; this process is
    left out, and so are zombies, which have no environment left."""
    roots = {os.path.normpath(root), os.path.realpath(root)}
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                environ = f.read()
            cwd = os.readlink("/proc/%s/cwd" % name)
            with open("/proc/%s/cmdline" % name, "rb") as f:
                cmdline = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
        except OSError:  # ended meanwhile, or a kernel thread
            continue
        prefix = None
        for item in environ.split(b"\0"):
            if item.startswith(b"WINEPREFIX="):
                prefix = item[len(b"WINEPREFIX="):].decode(errors="replace")
        if (prefix and _inside(prefix, roots)) or (by_cwd and environ and _inside(cwd, roots)):
            found.append((int(name), prefix, cmdline))
    return found


def end_prefix_processes(root, spare=(), timeout=20, by_cwd=True):
    """Kills the processes of the prefixes at `root` (see wine_processes())
    but those in `spare`, scan after scan until three in a row find none: a
    program that one of them was starting meanwhile shows in a later scan. Returns
    what the last scan found (nothing, unless the deadline passed)."""
    deadline = time.monotonic() + timeout
    empty = 0
    while True:
        left = [p for p in wine_processes(root, by_cwd) if p[0] not in spare]
        # A program in the middle of its exec has no environment to read for
        # that moment, so one empty scan proves nothing: three in a row do.
        empty = 0 if left else empty + 1
        if empty == _EMPTY_SCANS or time.monotonic() > deadline:
            return left
        if not left:
            time.sleep(0.05)
            continue
        for pid, _, _ in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        time.sleep(0.05)


def _stopped(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("T", "t")
    except (OSError, IndexError):
        return True  # ended meanwhile


def freeze_prefix_processes(root, spare=(), timeout=20):
    """Stops (SIGSTOP) the processes of the prefixes at `root` but those in
    `spare`, scan after scan until three in a row find none still running: a
    program that one of them was starting meanwhile shows in a later scan. Frozen,
    none of them sees another one end, and none starts anything. Returns
    the pids stopped."""
    frozen = set()
    deadline = time.monotonic() + timeout
    empty = 0
    while True:
        running = [pid for pid, _, _ in wine_processes(root) if pid not in spare and not _stopped(pid)]
        empty = 0 if running else empty + 1  # as in end_prefix_processes()
        if empty == _EMPTY_SCANS or time.monotonic() > deadline:
            return frozen
        if not running:
            time.sleep(0.01)
            continue
        for pid in running:
            try:
                os.kill(pid, signal.SIGSTOP)
                frozen.add(pid)
            except ProcessLookupError:
                pass
        time.sleep(0.01)


def _outlived(path, stragglers):
    return "processes of the prefix %s outlived its server (killed now): %s" % (
        path, "; ".join("%d %s" % (pid, cmd) for pid, _, cmd in stragglers))


def _remove_abandoned(run_root):
    """Deletes the prefix copies of test processes that are gone (killed
    before they could clean up), ending their programs and persistent
    servers first."""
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
        end_prefix_processes(path)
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


class Prefix(ProbeReads, DoublesLog, RelayTrace):
    """A private Wine prefix for one test, copied from the template of its
    word size, with its own `wineserver -p`.

    arch       32 (WINEARCH=win32) or 64 (win64; the installer runs under WOW64)
    winver     None, "winxp", "win7", "win81", "win10": the Windows version that setup.exe and
               dariza.exe see (AppDefaults); set_winver() for other programs
    recorders  replace cacls.exe and Icacls.exe in the system folders by the
               recorder double (and tell Wine to run the files, not its own)
    graphics   None: no display at all, so a message box returns at once and
               no window can be made; "null": Wine's null display driver, so
               windows exist (the product-window double needs one) but a
               message box waits for ever (every run has a timeout anyway)
    display    an X display (see xvfb()) for the wizard
    keep       keep the prefix folder afterwards (also DARIZA_KEEP_PREFIX=1)
    code_page  None, or 932, 936, 949, 950, 1257: every Wine process of the prefix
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
        # Set once the prefix ends: run() and spawn() start nothing after it
        # (a test's thread may still try), under the lock they start under.
        self._ended = False
        self._starting = threading.Lock()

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
            self.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, *exc):
        try:
            self.end_programs(check=exc[0] is None)
        finally:
            if self.path and not self.keep:
                shutil.rmtree(self.path, ignore_errors=True)
        return False

    def end_programs(self, check=True):
        """Ends every program of the prefix and its server, for good: run()
        and spawn() refuse afterwards. The prefix's end does this before it
        deletes the copy. A program of the prefix still found once the
        server has gone had escaped it: it is killed, and (with `check`) a
        HarnessError names it; without, it is named on the error output."""
        with self._starting:
            self._ended = True
        for b in self._background:
            b.stop()
        stragglers = self._stop_server()
        if stragglers and check:
            raise HarnessError(_outlived(self.path, stragglers))
        if stragglers:
            print("harness: " + _outlived(self.path, stragglers), file=sys.stderr)

    def detach(self, dest):
        """Ends the prefix's programs and its server and moves the copy to
        `dest` (replacing what is there), to be used by hand with the DLL
        overrides of `wine_env()` (take them before); the prefix's end then
        deletes nothing. Returns `dest`."""
        self.end_programs()
        shutil.rmtree(dest, ignore_errors=True)
        os.makedirs(os.path.dirname(os.path.abspath(dest)), exist_ok=True)
        shutil.move(self.path, dest)
        self.path = None
        return dest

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
        """Ends every program, then the server; returns the programs still
        found afterwards (killed by then), which should be none."""
        if not self._server:
            return []
        # The programs first, while the server still runs: all of them are
        # stopped before any is killed, so that none can see another end (an
        # installer waiting for a command would log its end, or go on), and
        # a program one of them was starting at that moment is found and
        # stopped too. Killing the server first left such a program
        # half-started (a fork waiting on a pipe of its own), and it ran on
        # after its prefix was deleted.
        for pid in freeze_prefix_processes(self.path, spare={self._server.pid}):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        end_prefix_processes(self.path, spare={self._server.pid})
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
        stragglers = wine_processes(self.path)
        if stragglers:
            end_prefix_processes(self.path)
        for sock in self._server_dirs():
            shutil.rmtree(os.path.dirname(sock), ignore_errors=True)
        return stragglers

    def kill_all(self):
        """Ends every process of the prefix and starts a fresh server."""
        stragglers = self._stop_server()
        self._start_server()
        if stragglers:
            raise HarnessError(_outlived(self.path, stragglers))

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

    def make_working_folder(self):
        """Makes the installer's working folder from the host as the
        installer itself makes it, so that a run keeps it: Wine shows the
        folder's protected list as the Unix mode 0750 of the prefix's
        account (no entry for others), which the installer reads back as the
        list it keeps for a folder of its own making. A folder with another
        mode is taken back and made anew, its files gone."""
        host = self.win_to_host(TEMP_DIR)
        os.makedirs(host, exist_ok=True)
        os.chmod(host, 0o750)
        return host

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
        self._refuse_when_ended(exe)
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
            proc = self._start(["wine", self.env.double("dzrun.exe"), job_win], env, out, err, cmdline)
            try:
                proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                timed_out = True
                proc.kill()
                proc.wait(timeout=15)
                if not self._ended:
                    self.kill_all()  # the program itself, and any box it waits on
        if self._ended:
            raise HarnessError("the prefix ended while %r ran" % cmdline)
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

    def _refuse_when_ended(self, what):
        if self._ended:
            raise HarnessError("the prefix has ended: %r not started" % (what,))

    def _start(self, cmd, env, out, err, what):
        """Starts a Wine process of the prefix, unless the prefix has ended
        (checked again under the lock that end_programs() takes)."""
        with self._starting:
            self._refuse_when_ended(what)
            return subprocess.Popen(cmd, env=self.wine_env(env), stdin=subprocess.DEVNULL, stdout=out, stderr=err)

    def spawn(self, exe, args=(), env=None):
        """Starts a program in the background; returns a Background."""
        self._refuse_when_ended(exe)
        n = next(self._jobs)
        with open(os.path.join(self.logs, "%d.bg" % n), "wb") as log:
            proc = self._start(["wine", exe] + list(args), env, log, log, exe)
        b = Background(proc, exe)
        self._background.append(b)
        return b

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
