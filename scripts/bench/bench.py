#!/usr/bin/env python3
"""Runs the whole benchmark of our installer against two peers (NSIS
installers carrying the same files: a plain one, and a like-for-like one
that also starts the hidden commands ours starts and pauses once for
500 ms, see nsis.py) and writes the figures as JSON.

Measured, per payload:
- builder time: `dariza-pack build`, `makensis`, and `xz` at the installer's
  LZMA settings over the same unpacked archive, alternating;
- package size: the finished installers, and the bare xz stream; for the
  small payload also the demo product's own package (its resource text,
  pictures and licence, as scripts/demo.sh builds it);
- silent installation under Wine: wall time, peak private memory and peak
  resident set, our run and the two peers' in turn (the order rotating each
  round), several runs, each on a fresh prefix copy with a warm wineserver,
  every installed file checked;
- where the time of one installation goes (phases.py), per side;
- LZMA decoding throughput of our decoder (streamed through the header's
  window and in one buffer; host build and the i686 build under Wine)
  against `xz -d`, on our own payload block;
- the sizes of the two program images, the stub and the unconfigured
  resource library.
"""
import argparse
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gen_payload  # noqa: E402
import nsis  # noqa: E402
import phases  # noqa: E402
import winerun  # noqa: E402
# The tests' model of the package format.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
import pkgformat  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
PRODUCT_FOLDER = "BenchProduct"
INSTALL_DIR_REL = "Program Files\\" + PRODUCT_FOLDER
XZ_ARGS = ["--format=lzma", "--lzma1=preset=6,lc=0,lp=0,pb=2,dict=8MiB"]
# The fixed pauses the installer keeps; a fresh silent installation passes
# only the first one.
PAUSE_BEFORE_EXTRACTION_S = 0.5
RESOURCE_TEXT = (
    "name=Bench Product\r\n"
    "ver=1.0.0.0\r\n"
    "school=0\r\n"
    "initpwd=0\r\n"
    "setupdir=$pf\\" + PRODUCT_FOLDER + "\r\n"
)


def log(msg):
    print(f"bench: {msg}", file=sys.stderr, flush=True)


def timed(cmd, **kw):
    t0 = time.perf_counter()
    subprocess.run(cmd, check=True, stdin=subprocess.DEVNULL, **kw)
    return time.perf_counter() - t0


def median(xs):
    return statistics.median(xs) if xs else None


# ---------------------------------------------------------------- payloads

def demo_list():
    """The demo product's file list, when the demo exists."""
    p = os.path.join(ROOT, "examples", "demo", "files.lst")
    return p if os.path.isfile(p) else None


def demo_binaries():
    """The demo's bin/ names and the test doubles that stand in for them."""
    sys.path.insert(0, os.path.join(ROOT, "examples", "demo"))
    try:
        import demo  # noqa: E402
        return dict(demo.BINARIES)
    finally:
        sys.path.pop(0)


def small_from_demo(list_path, out, dist, doubles):
    """The demo's files, each placed as "$setupdir\\<name>" like the large
    payload; bin/ entries come from the build's test doubles and the resource
    library from the benchmark's own dist folder."""
    base = os.path.dirname(list_path)
    binaries = demo_binaries()
    files = []
    seen = set()
    with open(list_path, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\r\n")
            if not line.strip() or line.startswith("#"):
                continue
            src, target = line.split("\t")[:2]
            name = target.replace("\\", "/").rsplit("/", 1)[-1]
            if name.lower() in seen:
                continue
            seen.add(name.lower())
            if src.startswith("bin/"):
                path = os.path.join(doubles, binaries[src[4:]])
            elif os.path.basename(src) == "OstraRes.dll":
                path = os.path.join(dist, "OstraRes.dll")
            else:
                path = os.path.join(base, src)
            files.append((name, path))
    gen_payload.materialise(files, out)


def prepare_payload(kind, work, dist=None, build=None):
    out = os.path.join(work, "payload-" + kind)
    if kind == "small" and demo_list():
        # The demo's files change with the build: staged afresh each time.
        small_from_demo(demo_list(), out, dist, os.path.join(build, "win", "doubles"))
    elif not os.path.isfile(os.path.join(out, "manifest.json")):
        files = {"large": lambda: gen_payload.gen_large(out), "small": lambda: gen_payload.gen_small(out, None),
                 "tiny": gen_payload.gen_tiny}[kind]()
        gen_payload.materialise(files, out)
    with open(os.path.join(out, "manifest.json")) as f:
        manifest = json.load(f)
    files_dir = os.path.join(out, "files")
    lst = os.path.join(out, "files.lst")
    with open(lst, "w", newline="") as f:
        for m in manifest["files"]:
            f.write(f"{os.path.join(files_dir, m['name'])}\t$setupdir\\{m['name']}\n")
    return manifest, files_dir, lst


# ----------------------------------------------------------------- package

def find_payload_block(path):
    """The payload block of one of our installers, located by its trailer."""
    try:
        pkg = pkgformat.Package.read(path)
    except pkgformat.FormatError as e:
        raise RuntimeError(f"{path}: {e}")
    return pkg.payload, pkg.trailer.unpacked_size


def build_packages(kind, manifest, files_dir, lst, dist, work, runs, with_peer=True):
    d = os.path.join(work, kind)
    os.makedirs(d, exist_ok=True)
    restext = os.path.join(d, "resource.txt")
    with open(restext, "w", newline="") as f:
        f.write(RESOURCE_TEXT)
    ours = os.path.join(d, "setup.exe")
    peer = os.path.join(d, f"peer-{kind}.exe")
    script = os.path.join(d, f"peer-{kind}.nsi")
    manifest_path = os.path.join(os.path.dirname(files_dir), "manifest.json")
    nsis.write_script(manifest_path, files_dir, peer, script, "Bench Product", PRODUCT_FOLDER)
    lfl = os.path.join(d, f"peer-lfl-{kind}.exe")
    if with_peer:
        lfl_script = os.path.join(d, f"peer-lfl-{kind}.nsi")
        nsis.write_script(manifest_path, files_dir, lfl, lfl_script, "Bench Product", PRODUCT_FOLDER,
                          like_for_like=True)
        subprocess.run(["makensis", "-V1", lfl_script], check=True, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
    ours_cmd = [os.path.join(dist, "dariza-pack"), "build", "--stub", os.path.join(dist, "setup.exe"),
                "--files", lst, "--resource-text", restext, "--unsigned-tail", "--output", ours]
    peer_cmd = ["makensis", "-V1", script]

    # The unpacked archive for xz: our own payload block decoded, so xz
    # compresses exactly the bytes our builder compressed.
    archive = os.path.join(d, "archive.bin")
    times = {"ours": [], "peer": [], "xz": []}
    for r in range(runs):
        log(f"{kind}: builder run {r + 1}/{runs}")
        times["ours"].append(timed(ours_cmd, stdout=subprocess.DEVNULL))
        if r == 0:
            block, unpacked = find_payload_block(ours)
            with open(os.path.join(d, "payload.lzma"), "wb") as f:
                f.write(block)
            with open(archive, "wb") as f:
                subprocess.run(["xz", "-d", "--format=lzma", "-c", os.path.join(d, "payload.lzma")], check=True,
                               stdout=f)
            if os.path.getsize(archive) != unpacked:
                raise RuntimeError(f"{kind}: payload decodes to {os.path.getsize(archive)} bytes, "
                                   f"trailer says {unpacked}")
            expect = sum(m["size"] for m in manifest["files"]) + pkgformat.DIRECTORY_SIZE
            if unpacked != expect:
                raise RuntimeError(f"{kind}: archive is {unpacked} bytes, files + directory are {expect}")
        if not with_peer:
            continue
        times["peer"].append(timed(peer_cmd, stdout=subprocess.DEVNULL))
        with open(os.path.join(d, "archive.xz.lzma"), "wb") as f:
            times["xz"].append(timed(["xz"] + XZ_ARGS + ["-c", archive], stdout=f))
    if not with_peer:
        return {"ours_path": ours, "size": {"ours": os.path.getsize(ours), "unpacked": os.path.getsize(archive)}}
    return {
        "ours_path": ours, "peer_path": peer, "lfl_path": lfl, "archive_path": archive,
        "payload_path": os.path.join(d, "payload.lzma"),
        "build_s": {k: median(v) for k, v in times.items()},
        "build_runs_s": times,
        "size": {"ours": os.path.getsize(ours), "peer": os.path.getsize(peer), "lfl": os.path.getsize(lfl),
                 "ours_payload_block": os.path.getsize(os.path.join(d, "payload.lzma")),
                 "xz_stream": os.path.getsize(os.path.join(d, "archive.xz.lzma")),
                 "stub": os.path.getsize(os.path.join(dist, "setup.exe")),
                 "unpacked": os.path.getsize(archive),
                 "files": sum(m["size"] for m in manifest["files"])},
    }


# ----------------------------------------------------------------- install

SIDES = ("ours", "peer", "lfl")  # ours, the plain peer, the like-for-like peer


def expected_hidden_commands(manifest):
    """The hidden commands our installer starts, in order, on a 32-bit prefix:
    a grant per payload file in slot order, the three product grants, the
    five integrity commands (the same lists the like-for-like peer starts)."""
    system, folder = "C:\\windows\\system32", "C:\\" + INSTALL_DIR_REL

    def grant(path):
        return f'"{system}\\cacls.exe" "{path}" /g "Everyone":c /e'

    commands = [grant(folder + "\\" + m["name"]) for m in manifest["files"]]
    commands += [grant(folder), grant(folder + "\\Eleathe.bmp"), grant("C:\\windows\\Retafte.bmp")]
    commands += [f'"{system}\\Icacls.exe" "{folder}\\{n}" /SetIntegrityLevel Level:L' for n in nsis.LOW_INTEGRITY]
    return commands


def side_command(pk, side):
    if side == "ours":
        return pk["ours_path"], ["-s"]
    return pk[side + "_path"], ["/S", "/D=C:\\" + INSTALL_DIR_REL]


def install_runs(kind, pk, manifest, template, work, runs):
    d = os.path.join(work, kind, "runs")
    os.makedirs(d, exist_ok=True)
    results = {side: [] for side in SIDES}
    for r in range(runs):
        # The order rotates each round, so drift on the machine hits every
        # side alike; each round gives one ratio of ours to each peer.
        order = [SIDES[(i + r) % len(SIDES)] for i in range(len(SIDES))]
        for side in order:
            exe, args = side_command(pk, side)
            # Our runs also prove every hidden command started, in its order.
            expected = expected_hidden_commands(manifest) if side == "ours" else None
            res = winerun.timed_install(template, os.path.join(d, side), exe, args, INSTALL_DIR_REL, manifest,
                                        commands=expected)
            log(f"{kind}: install {side} run {r + 1}/{runs}: {res['wall_s']:.3f} s, exit {res['exit_code']}, "
                f"private {res['peak_private_bytes'] / 2**20:.1f} MiB"
                + (f", FAULTS {res['faults'][:3]}" if res["faults"] else ""))
            results[side].append(res)
    summary = {}
    for side, rs in results.items():
        summary[side] = {
            "wall_s": median([x["wall_s"] for x in rs]),
            "peak_private_bytes": median([x["peak_private_bytes"] for x in rs]),
            "peak_rss_bytes": median([x["peak_rss_bytes"] for x in rs]),
            "time_maxrss_bytes": median([x["time_maxrss_bytes"] for x in rs if x["time_maxrss_bytes"]]),
            "all_verified": all(not x["faults"] and x["exit_code"] == 0 for x in rs),
            "faults": sorted({f for x in rs for f in x["faults"]})[:10],
            "exit_codes": [x["exit_code"] for x in rs],
            "runs": rs,
        }
    # Ratios of the same round: ours ÷ each peer, with and without our fixed
    # pause; their medians are steadier than the ratio of two medians when
    # the machine's speed drifts during the benchmark.
    for peer in ("peer", "lfl"):
        pairs = list(zip(results["ours"], results[peer]))
        summary["ratio_vs_" + peer] = {
            "wall": median([o["wall_s"] / q["wall_s"] for o, q in pairs]),
            "wall_less_pause": median([(o["wall_s"] - PAUSE_BEFORE_EXTRACTION_S) / q["wall_s"] for o, q in pairs]),
        }
    return summary


def phase_runs(kind, pk, manifest, template, work):
    """One extra run per side, sampled every 5 ms, to see where the time goes."""
    out = {}
    for side in SIDES:
        exe, args = side_command(pk, side)
        wd = os.path.join(work, kind, "phases", side)
        prefix = os.path.join(wd, "prefix")
        tl = phases.Timeline(prefix, os.path.join(prefix, "drive_c", *INSTALL_DIR_REL.split("\\")),
                             os.path.basename(exe))
        res = winerun.timed_install(template, wd, exe, args, INSTALL_DIR_REL, manifest, interval=0.005, observer=tl)
        out[side] = tl.summary(manifest, res["wall_s"])
        out[side]["faults"] = res["faults"]
    return out


def demo_package(dist, build, work):
    """The demo product's own package, as scripts/demo.sh builds it (the
    demo's project: its files, resource text, pictures and licence), with
    this benchmark's stub and resource library. The small payload's peers
    carry the same files."""
    sys.path.insert(0, os.path.join(ROOT, "examples", "demo"))
    try:
        import demo  # noqa: E402
    finally:
        sys.path.pop(0)
    staged = os.path.join(work, "demo")
    demo.stage(staged, os.path.join(build, "win", "doubles"))
    # The file list names the build's dist/ folder relative to the checkout;
    # here it is the benchmark's.
    lst = os.path.join(staged, "files.lst")
    with open(lst, encoding="latin-1") as f:
        entries = [re.sub(r"^\.\./\.\./dist/", dist.rstrip("/") + "/", line) for line in f]
    with open(lst, "w", encoding="latin-1") as f:
        f.writelines(entries)
    overrides = {"stub": os.path.join(dist, "setup.exe"), "reference-library": os.path.join(dist, "OstraRes.dll"),
                 "output": os.path.join(staged, "setup-demo.exe")}
    lines = []
    with open(os.path.join(staged, "demo.project")) as f:
        for line in f:
            key = line.split("=", 1)[0].strip()
            lines.append(f"{key} = {overrides[key]}\n" if key in overrides else line)
    project = os.path.join(staged, "bench.project")
    with open(project, "w") as f:
        f.writelines(lines)
    subprocess.run([os.path.join(dist, "dariza-pack"), "build", "--project", project], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return os.path.getsize(overrides["output"])


def image_sizes(dist):
    return {"stub": os.path.getsize(os.path.join(dist, "setup.exe")),
            "resource_library": os.path.getsize(os.path.join(dist, "OstraRes.dll"))}


def tiny_floor(dist, template, work):
    """Our installer with a one-file payload: its private memory is what the
    process needs whatever the payload, so a larger payload may add only its
    own bytes on top (no extra copies)."""
    manifest, files_dir, lst = prepare_payload("tiny", work)
    pk = build_packages("tiny", manifest, files_dir, lst, dist, work, 1, with_peer=False)
    rs = [winerun.timed_install(template, os.path.join(work, "tiny", "runs"), pk["ours_path"], ["-s"],
                                INSTALL_DIR_REL, manifest) for _ in range(3)]
    faults = sorted({f for x in rs for f in x["faults"]})
    return {"peak_private_bytes": median([x["peak_private_bytes"] for x in rs]),
            "package_bytes": pk["size"]["ours"], "unpacked_bytes": pk["size"]["unpacked"], "faults": faults}


def idle_baseline(template, work):
    exe = os.path.join(work, "idle.exe")
    subprocess.run(["i686-w64-mingw32-gcc", "-O2", "-Wall", "-Wextra", "-Werror", "-mwindows", "-static", "-o",
                    exe, os.path.join(HERE, "idle.c")], check=True)
    rs = [winerun.timed_install(template, os.path.join(work, "idle"), exe, [], "bench", {"files": []})
          for _ in range(3)]
    return {"peak_private_bytes": median([x["peak_private_bytes"] for x in rs]),
            "peak_rss_bytes": median([x["peak_rss_bytes"] for x in rs])}


# ----------------------------------------------------------------- decoder

def decoder_bench(pk, build, work, template, runs):
    host = os.path.join(work, "lzdecode")
    win = os.path.join(work, "lzdecode.exe")
    src = os.path.join(HERE, "lzdecode.cpp")
    subprocess.run(["g++", "-std=c++17", "-O2", "-Wall", "-Wextra", "-Werror", "-I", os.path.join(ROOT, "src"),
                    "-o", host, src, os.path.join(build, "libdariza_core.a"), os.path.join(build, "liblzmadec.a")],
                   check=True)
    # The cross build keeps its targets in win/windows/ (older layouts: win/).
    wb = next(d for d in (os.path.join(build, "win", "windows"), os.path.join(build, "win"))
              if os.path.isfile(os.path.join(d, "libdariza_core.a")))
    # Linked with link-time optimisation like the installer: the Windows
    # build's core holds LTO code beside its ordinary code.
    subprocess.run(["i686-w64-mingw32-g++", "-std=c++17", "-O2", "-flto", "-flto-partition=one", "-Wall", "-Wextra",
                    "-Werror", "-static",
                    "-I", os.path.join(ROOT, "src"), "-o", win, src, os.path.join(wb, "libdariza_core.a"),
                    os.path.join(wb, "liblzmadec.a")], check=True)
    payload, archive = pk["payload_path"], pk["archive_path"]
    size = os.path.getsize(archive)

    def parse(out):
        return [float(line.split()[0]) for line in out.splitlines() if line.strip()]

    ours = parse(subprocess.run([host, payload, str(runs), archive], check=True, capture_output=True,
                                text=True).stdout)
    ours_stream = parse(subprocess.run([host, "--stream", payload, str(runs), archive], check=True,
                                       capture_output=True, text=True).stdout)
    xz = []
    for _ in range(runs):
        xz.append(timed(["xz", "-d", "--format=lzma", "-c", payload], stdout=subprocess.DEVNULL))

    # The i686 build under Wine, in a prefix of its own, with its output in
    # a file (not a pipe, see winerun).
    prefix = os.path.join(work, "decode-prefix")
    if os.path.exists(prefix):
        winerun.stop_server(prefix)
        shutil.rmtree(prefix)
    subprocess.run(["cp", "-a", "--reflink=auto", template, prefix], check=True)
    env = winerun.wine_env(prefix)
    def under_wine(mode):
        out_file = os.path.join(work, "lzdecode-wine.txt")
        with open(out_file, "w") as f:
            subprocess.run(["wine", win] + mode + [payload, str(runs), archive], env=env, stdin=subprocess.DEVNULL,
                           stdout=f, stderr=subprocess.DEVNULL, timeout=600, check=True)
        with open(out_file) as f:
            return parse(f.read())
    wine = under_wine([])
    wine_stream = under_wine(["--stream"])
    winerun.stop_server(prefix)
    shutil.rmtree(prefix, ignore_errors=True)
    return {"unpacked_bytes": size,
            "ours_host_s": median(ours), "xz_s": median(xz), "ours_wine_i686_s": median(wine),
            "ours_host_stream_s": median(ours_stream), "ours_wine_i686_stream_s": median(wine_stream),
            "ours_host_MBps": size / median(ours) / 1e6, "xz_MBps": size / median(xz) / 1e6,
            "ours_wine_i686_MBps": size / median(wine) / 1e6,
            "ours_host_stream_MBps": size / median(ours_stream) / 1e6,
            "ours_wine_i686_stream_MBps": size / median(wine_stream) / 1e6,
            "runs": {"ours_host": ours, "xz": xz, "ours_wine_i686": wine, "ours_host_stream": ours_stream,
                     "ours_wine_i686_stream": wine_stream}}


# -------------------------------------------------------------------- main

def cpu_jiffies():
    """(steal, total) jiffies of all CPUs: on a virtual machine, time taken
    by the host is steal, and it slows every figure without showing in the
    load average."""
    try:
        with open("/proc/stat") as f:
            v = [int(x) for x in f.readline().split()[1:]]
        return v[7] if len(v) > 7 else 0, sum(v[:8])
    except (OSError, ValueError):
        return 0, 0


def machine():
    cpu = ""
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass

    def version(cmd):
        try:
            return subprocess.run(cmd, capture_output=True, text=True).stdout.strip().splitlines()[0]
        except (OSError, IndexError):
            return "?"
    return {"nproc": os.cpu_count(), "cpu": cpu, "kernel": platform.release(),
            "loadavg_start": os.getloadavg(), "jiffies_start": cpu_jiffies(),
            "date": time.strftime("%Y-%m-%d %H:%M %Z"), "wine": version(["wine", "--version"]),
            "makensis": version(["makensis", "-VERSION"]), "xz": version(["xz", "--version"])}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dist", required=True)
    ap.add_argument("--build", required=True, help="host build dir with libdariza_core.a and win/")
    ap.add_argument("--work", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--install-runs", type=int, default=7)
    ap.add_argument("--build-runs", type=int, default=1)
    ap.add_argument("--decode-runs", type=int, default=5)
    ap.add_argument("--payloads", default="small,large")
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    template = os.path.join(a.work, "prefix-template")
    winerun.make_template(template)

    result = {"machine": machine(), "settings": {"install_runs": a.install_runs, "build_runs": a.build_runs,
                                                 "decode_runs": a.decode_runs,
                                                 "pause_before_extraction_s": PAUSE_BEFORE_EXTRACTION_S},
              "payloads": {}}
    result["images"] = image_sizes(a.dist)
    result["idle"] = idle_baseline(template, a.work)
    result["tiny"] = tiny_floor(a.dist, template, a.work)
    for kind in a.payloads.split(","):
        manifest, files_dir, lst = prepare_payload(kind, a.work, a.dist, a.build)
        log(f"{kind}: {len(manifest['files'])} files, {sum(m['size'] for m in manifest['files'])} bytes")
        pk = build_packages(kind, manifest, files_dir, lst, a.dist, a.work, a.build_runs)
        entry = {"files": len(manifest["files"]), "bytes": sum(m["size"] for m in manifest["files"]),
                 "manifest": manifest["files"], "package": {k: v for k, v in pk.items() if not k.endswith("_path")}}
        entry["install"] = install_runs(kind, pk, manifest, template, a.work, a.install_runs)
        entry["phases"] = phase_runs(kind, pk, manifest, template, a.work)
        if kind == "small" and demo_list():
            entry["package"]["size"]["demo"] = demo_package(a.dist, a.build, a.work)
        if kind == "large":
            entry["decode"] = decoder_bench(pk, a.build, a.work, template, a.decode_runs)
        result["payloads"][kind] = entry
        with open(a.out, "w") as f:
            json.dump(result, f, indent=1)
    result["machine"]["loadavg_end"] = os.getloadavg()
    (s0, t0), (s1, t1) = result["machine"]["jiffies_start"], cpu_jiffies()
    result["machine"]["steal_fraction"] = (s1 - s0) / (t1 - t0) if t1 > t0 else None
    with open(a.out, "w") as f:
        json.dump(result, f, indent=1)
    log(f"results in {a.out}")


if __name__ == "__main__":
    main()
