#!/usr/bin/env python3
"""Two builds of our installer side by side: the same payload packaged by
each build's own builder and stub, then installed silently under Wine in
turn, the order alternating each round, each run on a fresh prefix copy with
a warm wineserver and every installed file checked (as bench.py runs them).
Prints the medians and the median of the rounds' ratios (B ÷ A) of the
wall time and of the installer process's CPU time (user and system), which
other work on a busy machine disturbs less: what one change costs,
measured on the same machine at the same time.

    scripts/bench/sidebyside.py --a DIST_A --b DIST_B [--payload large] [--rounds 7] [--work DIR]

DIST_A and DIST_B each hold setup.exe, dariza-pack and OstraRes.dll (a
dist/ folder); --work defaults to build/bench-sidebyside (about 1.5 GB for
the large payload)."""
import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench  # noqa: E402
import winerun  # noqa: E402


def package(dist, lst, restext, out):
    subprocess.run([os.path.join(dist, "dariza-pack"), "build", "--stub", os.path.join(dist, "setup.exe"),
                    "--files", lst, "--resource-text", restext, "--unsigned-tail", "--output", out],
                   check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--a", required=True, help="the first build's dist folder (the baseline)")
    ap.add_argument("--b", required=True, help="the second build's dist folder")
    ap.add_argument("--payload", default="large", choices=("large", "small", "tiny"))
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--work", default=os.path.join(bench.ROOT, "build", "bench-sidebyside"))
    a = ap.parse_args()
    load_at_start = os.getloadavg()
    os.makedirs(a.work, exist_ok=True)
    manifest, _, lst = bench.prepare_payload(a.payload, a.work, a.a, os.path.join(bench.ROOT, "build"))
    restext = os.path.join(a.work, "resource.txt")
    with open(restext, "w", newline="") as f:
        f.write(bench.RESOURCE_TEXT)
    installers = {side: package(dist, lst, restext, os.path.join(a.work, f"setup-{side}.exe"))
                  for side, dist in (("a", a.a), ("b", a.b))}
    template = os.path.join(a.work, "template32")
    winerun.make_template(template)
    walls = {"a": [], "b": []}
    cpus = {"a": [], "b": []}
    for r in range(a.rounds):
        for side in (("a", "b") if r % 2 == 0 else ("b", "a")):
            res = winerun.timed_install(template, os.path.join(a.work, "run-" + side), installers[side], ["-s"],
                                        bench.INSTALL_DIR_REL, manifest)
            if res["faults"] or res["exit_code"] != 0:
                raise SystemExit(f"{side}: exit {res['exit_code']}, faults {res['faults'][:3]}")
            walls[side].append(res["wall_s"])
            cpus[side].append(res["cpu_s"])
            bench.log(f"round {r + 1}/{a.rounds} {side}: {res['wall_s']:.3f} s, CPU {res['cpu_s']:.3f} s")
    ratios = [b / x for x, b in zip(walls["a"], walls["b"])]
    cpu_ratios = [b / x for x, b in zip(cpus["a"], cpus["b"])]
    print(json.dumps({
        "payload": a.payload, "rounds": a.rounds,
        "sizes": {side: os.path.getsize(p) for side, p in installers.items()},
        "wall_s": walls, "median_s": {side: bench.median(v) for side, v in walls.items()},
        "ratios_b_over_a": ratios, "median_ratio_b_over_a": bench.median(ratios),
        "cpu_s": cpus, "median_cpu_s": {side: bench.median(v) for side, v in cpus.items()},
        "cpu_ratios_b_over_a": cpu_ratios, "median_cpu_ratio_b_over_a": bench.median(cpu_ratios),
        "load_average_at_the_end": os.getloadavg(), "load_average_at_the_start": load_at_start,
    }, indent=1))


if __name__ == "__main__":
    main()
