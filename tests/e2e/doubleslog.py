"""The doubles' shared log and settings in a prefix, and the helper
processes that hold a file, a mutex, a library or a window. A mixin of
Prefix."""

import os
import time

from buildenv import CONFIG_INI, MUTEX_NAME, RECORD_LOG, HarnessError
from wintext import _decode, _unescape

# How long a holder (a locked file, a held mutex, a loaded library) lasts
# unless stopped: as long as CTest lets a test file run (TIMEOUT 900 in
# tests/e2e/CMakeLists.txt), so it outlasts any run it guards; the prefix's
# end stops it with the rest.
HOLD_SECONDS = 900


class DoublesLog:
    """Prefix's side of the doubles (needs spawn(), read(), write() and env)."""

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

    def lock_file(self, winpath, seconds=None):
        """Holds a file open without any sharing (created when missing) until
        .stop() or `seconds`; returns once the file is held."""
        bg = self.spawn(self.env.double("locker.exe"), ["/file", winpath, "/seconds=%d" % (seconds or HOLD_SECONDS)])
        rec = self._wait_started(bg, "locker.exe", ("locked", "lock_failed"), 30)
        if rec["event"] != "locked":
            bg.stop()
            raise HarnessError("cannot lock %s: %r" % (winpath, rec))
        return bg

    def hold_mutex(self, name=MUTEX_NAME, seconds=None, sddl=None):
        """Holds a named mutex (by default the installer's) until .stop(),
        with the access list `sddl` (security descriptor string) if given."""
        before = len(self.recorded("locker.exe", "holding"))
        bg = self.spawn(self.env.double("locker.exe"),
                        ["/mutex", name] + (["/sddl", sddl] if sddl else []) +
                        ["/seconds=%d" % (seconds or HOLD_SECONDS)])
        deadline = time.monotonic() + 30
        while len(self.recorded("locker.exe", "holding")) <= before:
            if time.monotonic() > deadline or not bg.running():
                bg.stop()
                raise HarnessError("cannot hold the mutex " + name)
            time.sleep(0.1)
        return bg

    def hold_library(self, winpath, seconds=None):
        """A process that keeps the library at `winpath` loaded (as another
        program keeps a product DLL) until .stop() or `seconds`; returns once
        it is loaded."""
        bg = self.spawn(self.env.double("dllholder.exe"), [winpath, "/seconds=%d" % (seconds or HOLD_SECONDS)])
        rec = self._wait_started(bg, "dllholder.exe", ("loaded", "load_failed"), 30)
        if rec["event"] != "loaded":
            bg.stop()
            raise HarnessError("cannot load %s: %r" % (winpath, rec))
        return bg
