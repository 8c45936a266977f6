"""A silent installation killed at any step ends, once run again (and
restarted when that run asks for it), in the same complete installation as
an uninterrupted run.

The points are spread over the step log of an uninterrupted run: the run
under test is stopped (SIGSTOP, from the host) the moment its log has the
line of that point, so it gets no further, and then ended with
`taskkill /F` inside the prefix, as an administrator or a deployment tool
would end it. What the installation is made of is read back through the
probe and compared: the files of the installation folder and the Windows
folder, the registry records, the services, the shortcuts, and that the
run that finished took the whole completion path."""

import hashlib
import os
import re
import signal
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import *  # noqa: E402,F403
from steplog import LINE, WORK_LOG, sections, texts  # noqa: E402
from winprefix import wine_processes  # noqa: E402

NAME = PRODUCT["name"]
RUNONCE = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
KEYS = ("HKLM\\SOFTWARE\\kaostras", "HKLM\\SOFTWARE\\kaostras\\" + NAME, "HKLM\\SOFTWARE\\OstraWatch",
        "HKLM\\SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Minimal\\kaOstrasService",
        "HKLM\\SYSTEM\\CurrentControlSet\\Control\\SafeBoot\\Network\\kaOstrasService", RUNONCE)
SERVICES = ("ostdrv", "ostFS", "ostNokl", "kaOstrasService")
INSTALLER = "C:\\downloads\\setup.exe"
KILL_POINTS = 8
# A settings file ("/SETTINGS": kept when it exists) large enough that a
# kill right after the file before it lands while it is being written.
SETTINGS_FILE = "$setupdir\\BWK.dat"
SETTINGS_DATA = b"".join(b"blocked domain %07d.example\r\n" % i for i in range(300000))
# What the run that completes the installation must have started.
COMPLETION = [("update.exe", "run"), ("ostraobj.dll", "DllRegisterServer"), ("ostsrv.exe", "install"),
              ("ostsrv.exe", "control")]


def files_under(root):
    out = {}
    for dirpath, _, names in os.walk(root):
        for name in names:
            path = os.path.join(dirpath, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, root).replace(os.sep, "\\").lower()] = hashlib.sha256(f.read()).hexdigest()
    return out


def installation(p):
    """What the installation is made of, as the system reports it."""
    setup_dir = p.program_files + "\\Filter"
    state = {"files": files_under(p.win_to_host(setup_dir)),
             "windows file": p.read(p.windows_dir + "\\ZIZIV.exe")}
    for key in KEYS:
        state[key] = p.reg_values(key)
    # As a set: Wine's SetEntriesInAclW adds a second entry where Windows
    # merges a grant that is already there, which a second run repeats.
    state["access of the product's key"] = sorted(set(p.acl("HKLM\\SOFTWARE\\OstraWatch") or []))
    for name in SERVICES:
        state["service " + name] = p.service(name)
    programs = p.win_to_host(p.common_programs)
    for dirpath, _, names in os.walk(programs):
        for name in names:
            if name.lower().endswith(".lnk"):
                state["shortcut " + os.path.relpath(os.path.join(dirpath, name), programs)] = p.link(
                    p.host_to_win(os.path.join(dirpath, name)))
    return state


def trigger(line):
    """A pattern for a log line of another run: its numbers (process ids,
    sizes that vary, times) may differ."""
    return re.compile("^" + re.sub(r"\\d+|\d+", r"\\d+", re.escape(line)) + "$")


def host_pids(p, name, argument=None):
    """The host processes of the program `name` running in this prefix (with
    `argument` on their command line, when given)."""
    pids = []
    for pid, _, cmdline in wine_processes(p.path, by_cwd=False):
        try:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip().lower() == name[:15].lower() and (argument is None or argument in cmdline):
                    pids.append(pid)
        except OSError:  # ended meanwhile
            continue
    return pids


def end_stuck_starts(p, names, argument=None, wait=10):
    """Under Wine a program whose start was under way when its parent was
    ended waits for the parent for ever, and taskkill cannot end it
    (Windows completes a start in the kernel, and the program runs to its
    end). Those of `names` still there after `wait` seconds are ended from
    the host, having done nothing; True when there were any."""
    deadline = time.monotonic() + wait
    while time.monotonic() < deadline:
        if not any(host_pids(p, n, argument) for n in names):
            return False
        time.sleep(0.2)
    for name in names:
        for pid in host_pids(p, name, argument):
            os.kill(pid, signal.SIGKILL)
    return True


class Killed(unittest.TestCase):

    def setUp(self):
        self.env = Env()
        self.env.require(self.env.setup_exe, self.env.pack)
        tmp = tempfile.TemporaryDirectory()
        self.addCleanup(tmp.cleanup)
        entries = [(t, SETTINGS_DATA if t == SETTINGS_FILE else src, sw) for t, src, sw in standard_entries(self.env)]
        self.pkg = build_package(tmp.name, entries, resource_text())

    def complete(self, p):
        """Runs the installer again, and restarts when it scheduled a
        continuation; the run that finished took the whole completion path."""
        p.clear_recorded()
        r = p.run(INSTALLER, "-s", timeout=300)
        self.assertFalse(r.crashed, r)
        self.assertEqual(r.rc, 0, r)
        p.settle()
        if p.reg(RUNONCE, "dariza"):
            boot = p.restart()
            self.assertFalse(boot.timed_out, boot)
            self.assertTrue(p.settle(timeout=180))
        events = [(e["tool"], e["event"]) for e in p.recorded()]
        for event in COMPLETION:
            self.assertIn(event, events)

    def kill_at(self, p, pattern=None, partial=None):
        """Runs the installer and ends it the moment its log has a line the
        pattern matches, or while the file `partial` (a Windows path) is
        being written, under its name or any other that begins with it;
        what it was ended at."""
        result = []
        runner = threading.Thread(target=lambda: result.append(p.run(INSTALLER, "-s", timeout=300)), daemon=True)
        log = p.win_to_host(WORK_LOG)
        partial_host = p.win_to_host(partial) if partial else None
        runner.start()
        seen, matched, pids, deadline = 0, None, [], time.monotonic() + 240
        while matched is None and runner.is_alive() and time.monotonic() < deadline:
            if not pids:
                pids = host_pids(p, "setup.exe")
            if partial_host:
                folder, base = os.path.split(partial_host)
                try:
                    sizes = [os.path.getsize(os.path.join(folder, n)) for n in os.listdir(folder) if n.startswith(base)]
                except OSError:
                    continue
                if any(0 < size < len(SETTINGS_DATA) for size in sizes) and pids:
                    matched = "while %s was written (%s of %d bytes)" % (partial, max(sizes), len(SETTINGS_DATA))
                elif len(SETTINGS_DATA) in sizes:
                    matched = "after %s was written" % partial
                continue
            try:
                with open(log, "rb") as f:
                    f.seek(seen)
                    data = f.read()
            except FileNotFoundError:
                data = b""
            end = data.rfind(b"\r\n")
            if end < 0:
                time.sleep(0.002)
                continue
            for line in data[:end].decode("cp1252").split("\r\n"):
                timed = LINE.match(line)
                text = timed.group(2) if timed else line
                if pattern.match(text):
                    matched = text
                    break
            if matched is None:
                seen += end + 2
        for pid in pids:
            os.kill(pid, signal.SIGSTOP)
        self.assertIsNotNone(matched, "the run never logged %s" % (pattern.pattern if pattern else partial))
        try:
            kill = p.run("C:\\windows\\system32\\taskkill.exe", "/F /IM setup.exe", timeout=60)
        finally:
            for pid in pids:
                os.kill(pid, signal.SIGCONT)
        runner.join(120)
        self.assertFalse(runner.is_alive())
        # Ended there: its log stops without the exit code. (Wine's taskkill
        # ends a process with exit code 0, Windows' with 1.)
        self.assertIn("forcibly terminated", kill.out)
        last = texts(self, sections(p.read(WORK_LOG))[-1])[-1]
        self.assertFalse(last.startswith("exit code"), (matched, last))
        if not p.settle(timeout=30):
            end_stuck_starts(p, TRANSIENT_PROCESSES, wait=0)
            self.assertTrue(p.settle(timeout=30), p.processes())
        # So may the service program's installation run, which the service
        # manager's own start of that program (no argument) is told from: left
        # waiting, it would keep the file in use through the restart.
        end_stuck_starts(p, ["ostsrv.exe"], argument="/install")
        return matched

    def test_killed_at_any_step_then_run_again_ends_in_the_complete_installation(self):
        with Prefix(arch=32) as p:
            p.copy_in(self.pkg, INSTALLER)
            r = p.run(INSTALLER, "-s", timeout=300)
            self.assertEqual(r.rc, 0, r)
            p.settle()
            reference = installation(p)
            lines = texts(self, sections(p.read(WORK_LOG))[-1])
        # The points: lines spread evenly over the log, the last ("exit code 0")
        # left out; the line of the file before the large settings file; and
        # the settings file half written.
        points = [dict(pattern=trigger(lines[round(i * (len(lines) - 2) / (KILL_POINTS + 1))]))
                  for i in range(1, KILL_POINTS + 1)]
        before_settings = [l for l in lines if re.match(r"file .*\\kids\.ico: written", l)]
        self.assertEqual(len(before_settings), 1, lines)
        points += [dict(pattern=trigger(before_settings[0])), dict(partial=SETTINGS_FILE)]
        rows = []
        for point in points:
            with self.subTest(point=point.get("partial") or point["pattern"].pattern), Prefix(arch=32) as p:
                p.copy_in(self.pkg, INSTALLER)
                if "partial" in point:
                    point = dict(partial=point["partial"].replace("$setupdir", p.program_files + "\\Filter"))
                killed_at = self.kill_at(p, **point)
                self.complete(p)
                state = installation(p)
                rows.append((killed_at[:70], "same" if state == reference else "DIFFERENT"))
                for what in sorted(reference):
                    self.assertEqual(state.get(what), reference[what], what)
        print("\n%-72s %s" % ("killed after the line", "installation"))
        for row in rows:
            print("%-72s %s" % row)


if __name__ == "__main__":
    unittest.main()
