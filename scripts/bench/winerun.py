#!/usr/bin/env python3
"""Runs one silent installation under Wine and measures it.

Each run gets a fresh copy of a template prefix and a warm wineserver, so the
timed part is the installer alone: from starting `wine <installer>` to that
process's exit. Copying the prefix, starting the server and the check of the
installed files happen outside the timed part.

Memory: the installer is a Windows process, which under Wine is a Linux
process of the same name. While it runs, /proc/<pid>/status is sampled for
RssAnon (its private, anonymous memory: heap and VirtualAlloc pages) and
VmHWM (peak resident set, shared libraries and the mapped image included).
/usr/bin/time wraps the launch as a cross-check: `wine` execs into the
Windows process, so its maximum resident size is the installer's own VmHWM
(children started by the installer count only when they are bigger).
"""
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import threading
import time

WINE_ENV = {
    "WINEDEBUG": "-all",
    "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
}


STARTED = re.compile(r"command started, process \d+: (.*)$")


def wine_env(prefix, arch="win32"):
    env = dict(os.environ)
    env.update(WINE_ENV)
    env["WINEPREFIX"] = prefix
    env["WINEARCH"] = arch
    env.pop("DISPLAY", None)  # silent runs need no display; keep them headless
    return env


def run_quiet(cmd, env, timeout, cwd=None):
    # Output to /dev/null rather than pipes: a pipe handed to wine ends up in
    # the server and its background processes, and reading it to its end waits
    # for them.
    return subprocess.run(cmd, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout).returncode


def make_template(prefix):
    if os.path.isfile(os.path.join(prefix, "system.reg")):
        return
    shutil.rmtree(prefix, ignore_errors=True)
    env = wine_env(prefix)
    run_quiet(["wineboot", "-i"], env, 300)
    run_quiet(["wineserver", "-w"], env, 120)
    if not os.path.isfile(os.path.join(prefix, "system.reg")):
        raise RuntimeError(f"wineboot did not create the prefix {prefix}")


def stop_server(prefix):
    env = wine_env(prefix)
    run_quiet(["wineserver", "-k"], env, 60)
    run_quiet(["wineserver", "-w"], env, 60)


class Sampler(threading.Thread):
    """Polls the named process's memory figures until told to stop."""

    def __init__(self, name, interval, prefix, observer=None):
        super().__init__(daemon=True)
        self.prefix_tag = b"WINEPREFIX=" + prefix.encode() + b"\0"
        self.observer = observer
        self.t0 = time.perf_counter()
        self.name, self.interval = name[:15], interval
        self.stop_flag = threading.Event()
        self.peak_anon = 0
        self.peak_hwm = 0
        self.samples = 0
        self.pids = set()

    def candidates(self):
        # Every process of the installer's name in this run's prefix (a
        # relaunch included); other Wine sessions on the machine may run a
        # program of the same name.
        pids = set(self.pids)
        try:
            for d in os.listdir("/proc"):
                if d.isdigit() and int(d) not in pids:
                    try:
                        with open(f"/proc/{d}/comm") as f:
                            if f.read().strip() != self.name:
                                continue
                        with open(f"/proc/{d}/environ", "rb") as f:
                            if self.prefix_tag in f.read():
                                pids.add(int(d))
                    except OSError:
                        pass
        except OSError:
            pass
        return pids

    def sample(self, pids):
        for pid in pids:
            try:
                with open(f"/proc/{pid}/comm") as f:
                    if f.read().strip() != self.name:
                        continue
                with open(f"/proc/{pid}/status") as f:
                    status = f.read()
            except OSError:
                continue
            self.pids.add(pid)
            fields = {}
            for line in status.splitlines():
                k, _, v = line.partition(":")
                if k in ("RssAnon", "VmHWM"):
                    fields[k] = int(v.split()[0]) * 1024
            self.peak_anon = max(self.peak_anon, fields.get("RssAnon", 0))
            self.peak_hwm = max(self.peak_hwm, fields.get("VmHWM", 0))
            self.samples += 1

    def run(self):
        scan_every = 10
        n = 0
        pids = set()
        while not self.stop_flag.is_set():
            if n % scan_every == 0:
                pids = self.candidates()
            self.sample(pids)
            if self.observer:
                self.observer(time.perf_counter() - self.t0, self)
            n += 1
            time.sleep(self.interval)


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def verify(install_dir, manifest):
    """Every manifest file present with its size and digest; returns faults."""
    faults = []
    for m in manifest["files"]:
        p = os.path.join(install_dir, m["name"])
        if not os.path.isfile(p):
            faults.append(f"missing {m['name']}")
        elif os.path.getsize(p) != m["size"]:
            faults.append(f"size {m['name']}: {os.path.getsize(p)} != {m['size']}")
        elif sha256(p) != m["sha256"]:
            faults.append(f"content {m['name']}")
    return faults


def started_commands(prefix, pattern):
    """The command lines our installer's step log records as started, in the
    order it started them, those matching `pattern` (a regular expression)."""
    commands = []
    for path in sorted(glob.glob(os.path.join(prefix, "drive_c", "windows", "temp", "dariza*", "setup.log"))):
        with open(path, "rb") as f:
            for line in f.read().decode("latin-1").splitlines():
                m = STARTED.search(line)
                if m and re.search(pattern, m.group(1), re.I):
                    commands.append(m.group(1))
    return commands


def check_commands(prefix, expected, pattern):
    """Faults when the matching commands started differ from `expected`."""
    got = started_commands(prefix, pattern)
    for i, (g, e) in enumerate(zip(got, expected)):
        if g != e:
            return [f"command {i + 1} started: {g}, expected: {e}"]
    if len(got) != len(expected):
        return [f"{len(got)} commands started, expected {len(expected)}"]
    return []


def timed_install(template, workdir, installer, args, install_dir_rel, manifest, interval=0.01,
                  timeout=600, observer=None, commands=None, command_pattern=r"cacls\.exe"):
    """One silent installation in a fresh prefix copy; returns a result dict.
    `observer(seconds, sampler)` is called after every sample (diagnostics).
    `commands`: the hidden command lines our installer must have started, in
    this order (checked against its step log)."""
    os.makedirs(workdir, exist_ok=True)
    prefix = os.path.join(workdir, "prefix")
    if os.path.exists(prefix):
        stop_server(prefix)
        shutil.rmtree(prefix)
    subprocess.run(["cp", "-a", "--reflink=auto", template, prefix], check=True)
    env = wine_env(prefix)
    bench_dir = os.path.join(prefix, "drive_c", "bench")
    os.makedirs(bench_dir, exist_ok=True)
    exe_name = os.path.basename(installer)
    shutil.copyfile(installer, os.path.join(bench_dir, exe_name))

    # Warm server: a persistent wineserver and one throwaway program.
    subprocess.Popen(["wineserver", "-p"], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                     stderr=subprocess.DEVNULL).wait(timeout=60)
    run_quiet(["wine", "cmd", "/c", "exit"], env, 120, cwd=bench_dir)

    time_file = os.path.join(workdir, "time.txt")
    log = open(os.path.join(workdir, "run.log"), "wb")
    cmd = ["/usr/bin/time", "-f", "%U %S\n%M", "-o", time_file, "wine", "C:\\bench\\" + exe_name] + list(args)
    t0 = time.perf_counter()
    proc = subprocess.Popen(cmd, env=env, cwd=bench_dir, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    # /usr/bin/time forks wine, which execs into the Windows process.
    sampler = Sampler(exe_name, interval, prefix, observer)
    sampler.start()
    try:
        rc = proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        rc = None
    wall = time.perf_counter() - t0
    sampler.stop_flag.set()
    sampler.join()
    log.close()
    try:
        with open(time_file) as f:
            time_lines = f.read().strip().splitlines()
        maxrss = int(time_lines[-1]) * 1024
        # User and system CPU time of the installer process (wine execs into
        # it); the programs it starts are not its children and not counted.
        cpu = sum(float(x) for x in time_lines[-2].split())
    except (OSError, ValueError, IndexError):
        maxrss, cpu = None, None

    install_dir = os.path.join(prefix, "drive_c", *install_dir_rel.split("\\"))
    faults = verify(install_dir, manifest) if rc is not None else ["timed out"]
    if commands is not None and rc is not None:
        faults += check_commands(prefix, commands, command_pattern)
    stop_server(prefix)
    if not faults:
        # A prefix is half a gigabyte; only a failed run's is kept to look at.
        shutil.rmtree(prefix, ignore_errors=True)
    return {"wall_s": wall, "cpu_s": cpu, "exit_code": rc, "peak_private_bytes": sampler.peak_anon,
            "peak_rss_bytes": sampler.peak_hwm, "time_maxrss_bytes": maxrss, "samples": sampler.samples,
            "faults": faults}


if __name__ == "__main__":
    import argparse
    ap = argparse.ArgumentParser(description="one timed silent installation")
    ap.add_argument("--template", required=True)
    ap.add_argument("--workdir", required=True)
    ap.add_argument("--installer", required=True)
    ap.add_argument("--manifest", required=True)
    ap.add_argument("--install-dir", default="Program Files\\BenchProduct")
    ap.add_argument("args", nargs="*")
    a = ap.parse_args()
    make_template(a.template)
    os.makedirs(a.workdir, exist_ok=True)
    with open(a.manifest) as f:
        man = json.load(f)
    print(json.dumps(timed_install(a.template, a.workdir, a.installer, a.args, a.install_dir, man), indent=1))
