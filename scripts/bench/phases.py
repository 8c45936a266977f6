#!/usr/bin/env python3
"""Where an installation's time goes, seen from outside the process.

Runs one silent installation like the benchmark does and, every few
milliseconds, records the installer's CPU time and private memory, the size
of the working archive "dariza.tmp", the files and bytes in the installation
folder, and how many helper processes (cacls, icacls, conhost) are alive.
Prints the moments at which each phase begins and ends, so that a slow run
can be attributed to decoding, writing the archive, extracting, or starting
helper processes, without any change to the installer.

usage: phases.py --template PREFIX --workdir DIR --installer EXE --manifest M [-- ARGS...]
"""
import argparse
import json
import os
import sys

import winerun

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from pkgformat import DIRECTORY_SIZE  # noqa: E402

HELPERS = ("cacls.exe", "icacls.exe", "conhost.exe")


class Timeline:
    def __init__(self, prefix, install_dir, exe_name):
        self.prefix = prefix
        self.tmp = os.path.join(prefix, "drive_c", "windows", "temp", "dariza", "dariza.tmp")
        self.install_dir = install_dir
        self.exe_name = exe_name[:15]
        self.rows = []
        self.helpers_seen = set()

    def helper_count(self):
        alive = 0
        for d in os.listdir("/proc"):
            if not d.isdigit():
                continue
            try:
                with open(f"/proc/{d}/comm") as f:
                    comm = f.read().strip()
            except OSError:
                continue
            if comm in HELPERS and self.in_prefix(d):
                alive += 1
                self.helpers_seen.add(int(d))
        return alive

    def in_prefix(self, pid):
        # Other Wine sessions on the machine have helpers of the same names.
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                return b"WINEPREFIX=" + self.prefix.encode() + b"\0" in f.read()
        except OSError:
            return False

    def cpu_seconds(self, pids):
        total = 0.0
        for pid in pids:
            try:
                with open(f"/proc/{pid}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
            except (OSError, IndexError, ValueError):
                pass
        return total

    def __call__(self, t, sampler):
        try:
            tmp = os.path.getsize(self.tmp)
        except OSError:
            tmp = -1
        files = nbytes = 0
        try:
            for e in os.scandir(self.install_dir):
                if e.is_file():
                    files += 1
                    nbytes += e.stat().st_size
        except OSError:
            pass
        self.rows.append((t, self.cpu_seconds(sampler.pids), sampler.peak_anon, tmp, files, nbytes,
                          self.helper_count()))

    def summary(self, manifest, wall):
        total = sum(m["size"] for m in manifest["files"])
        count = len(manifest["files"])

        def first(pred):
            return next((r[0] for r in self.rows if pred(r)), None)
        events = {
            "process running (CPU > 0)": first(lambda r: r[1] > 0),
            "dariza.tmp created": first(lambda r: r[3] >= 0),
            "private memory past 50 MiB (decoding under way)": first(lambda r: r[2] > 50 * 2**20),
            "first bytes in dariza.tmp": first(lambda r: r[3] > 0),
            "dariza.tmp complete": first(lambda r: r[3] >= total + DIRECTORY_SIZE),
            "first installed file": first(lambda r: r[4] > 0),
            "all files, all bytes": first(lambda r: r[4] >= count and r[5] >= total),
            "first helper process": first(lambda r: r[6] > 0),
        }
        peak_helpers = max((r[6] for r in self.rows), default=0)
        return {"wall_s": wall, "events_s": events, "installer_cpu_s": max((r[1] for r in self.rows), default=None),
                "peak_private_bytes": max((r[2] for r in self.rows), default=None),
                "helper_processes_seen": len(self.helpers_seen), "helpers_alive_peak": peak_helpers,
                "samples": len(self.rows)}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--template", required=True)
    ap.add_argument("--workdir", required=True)
    ap.add_argument("--installer", required=True)
    ap.add_argument("--manifest", required=True)
    ap.add_argument("--install-dir", default="Program Files\\BenchProduct")
    ap.add_argument("--interval", type=float, default=0.005)
    ap.add_argument("--timeline", help="write every sample to this file")
    ap.add_argument("args", nargs="*")
    a = ap.parse_args()
    with open(a.manifest) as f:
        manifest = json.load(f)
    prefix = os.path.join(a.workdir, "prefix")
    tl = Timeline(prefix, os.path.join(prefix, "drive_c", *a.install_dir.split("\\")), os.path.basename(a.installer))
    res = winerun.timed_install(a.template, a.workdir, a.installer, a.args, a.install_dir, manifest,
                                interval=a.interval, observer=tl)
    out = tl.summary(manifest, res["wall_s"])
    out["faults"] = res["faults"]
    print(json.dumps(out, indent=1))
    if a.timeline:
        with open(a.timeline, "w") as f:
            f.write("t_s cpu_s private_bytes tmp_bytes files bytes helpers\n")
            for r in tl.rows:
                f.write(" ".join(f"{x:.4f}" if isinstance(x, float) else str(x) for x in r) + "\n")


if __name__ == "__main__":
    main()
