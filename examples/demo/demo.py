#!/usr/bin/env python3
"""The demo product, end to end: stage this folder with the built test
doubles, build the demo installer with dariza-pack, install it into a
private Wine prefix and print what was installed, then where the
installer's step log is and its last lines.

    demo.py --build BUILD --dist DIST --out OUT [--arch 32|64] [--wizard [--dpi N]]

scripts/demo.sh runs it after building. Silent mode runs the installer with
"-s -f2<result file>"; --wizard opens the wizard on a virtual X display
(Xvfb) as Wine's virtual desktop, walks every page with the wizard driver
(the password page included) and keeps a screenshot of each page, its
title bar with it, under OUT/screens/; with --dpi N the prefix's display
runs at N dots per inch (150 % is 144, 200 % is 192) and the screenshots go
to OUT/screens-<N>dpi/.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import harness  # noqa: E402

PRODUCT = "Lantern Guard"
RESULT_FILE = "C:\\demo\\result.ini"
STEP_LOG = harness.TEMP_DIR + "\\setup.log"
STEP_LOG_TAIL = 15
# The test doubles that stand in for the product's programs (bin/ name: double).
BINARIES = {
    "OstSrv.exe": "OstSrv.exe", "OstraR.dll": "OstraR.dll", "OstraSvr.exe": "OstraSvr.exe",
    "Ostlogin.dll": "Ostlogin.dll", "OstraObj.dll": "OstraObj.dll",
    "update.exe": "recorder.exe", "ZIZIV.exe": "recorder.exe",
    # The uninstaller the product's entry in the list of programs names:
    # the report runs it as that entry says, and it records that it ran.
    "uninst.exe": "recorder.exe",
}
DEMO_FILES = ("demo.project", "files.lst", "resource.txt", "licence.txt", "setup1.bmp", "setup2.bmp")


def stage(out, doubles):
    """Copies the demo's sources to OUT and the doubles to OUT/bin. OUT must
    lie two levels below the folder that holds dist/ (the project's paths)."""
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(os.path.join(out, "bin"))
    shutil.copytree(os.path.join(HERE, "product"), os.path.join(out, "product"))
    for name in DEMO_FILES:
        shutil.copy2(os.path.join(HERE, name), os.path.join(out, name))
    for name, double in BINARIES.items():
        src = os.path.join(doubles, double)
        if not os.path.exists(src):
            raise SystemExit("demo: test double missing: %s (build the Windows targets)" % src)
        shutil.copyfile(src, os.path.join(out, "bin", name))


def build(out, pack):
    """Builds OUT/setup-demo.exe from OUT/demo.project and verifies it. The
    builder's summary is left out (the report names the sizes); its
    warnings and errors show."""
    subprocess.run([pack, "build", "--project", os.path.join(out, "demo.project")], check=True,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    installer = os.path.join(out, "setup-demo.exe")
    verdict = subprocess.run([pack, "verify", installer], stdin=subprocess.DEVNULL, capture_output=True,
                             text=True)
    return installer, (verdict.stdout.strip().splitlines() or ["(no verdict)"])[-1], verdict.returncode


def installer_sizes(pack, installer):
    """The installer's sizes in plain words, from its listing: the file
    itself, and what the archive inside it unpacks to."""
    listing = subprocess.run([pack, "list", installer], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             check=True).stdout
    field = {k: int(v) for k, v in re.findall(r"^  (\w+) +(-?\d+)$", listing, re.M)}
    files = len(re.findall(r"^\d+ ", listing, re.M))
    return [
        "%s: %d bytes, the one file that is shipped and run" % (os.path.basename(installer),
                                                                  os.path.getsize(installer)),
        "  in it: the installer program %d bytes, the product's files compressed to %d bytes, the resource "
        "library %d bytes, the licence %d bytes" % (field["PayloadOffset"], field["PayloadSize"],
                                                   field["LibrarySize"], field["TextLength"]),
        "  the compressed files unpack to an archive of %d bytes: %d files and their 4,608-byte directory"
        % (field["UnpackedSize"], files),
    ]


def run_uninstall_entry(p, out=print):
    """Runs the command the uninstall entry names, as the list of programs
    would, and shows what the stand-in uninst.exe recorded."""
    key = "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + PRODUCT
    command = p.reg(key, "UninstallString")
    out("== The uninstall entry's command")
    if not command:
        out("  (no uninstall entry)")
        return
    p.clear_recorded()
    r = p.run("C:\\windows\\system32\\cmd.exe", cmdline=command, timeout=60)
    ran = [e["cmdline"] for e in p.recorded("uninst.exe", "run")]
    out("  %s: exit code %s; the stand-in uninst.exe ran as: %s" % (command, r.rc, ran[0] if ran else "(not run)"))


def _kind(t):
    return {1: "kernel driver", 16: "own process", 32: "shared process"}.get(t, "type %d" % t)


def _start(s):
    return {0: "boot", 1: "system", 2: "automatic", 3: "on demand", 4: "disabled"}.get(s, str(s))


def report(p, installer_line, run_line, out=print):
    """Prints what the installation left in prefix p."""
    setup_dir = p.reg(r"HKLM\SOFTWARE\kaostras", PRODUCT)
    out("== Installer")
    for line in installer_line if isinstance(installer_line, list) else [installer_line]:
        out("  " + line)
    out("== Installation")
    out("  " + run_line)

    out("== Result file " + RESULT_FILE)
    text = p.read(RESULT_FILE)
    for line in (text.decode("cp1252").splitlines() if text is not None else ["(none written)"]):
        out("  " + line)

    out("== Files in %s" % (setup_dir or "(no installation folder registered)"))
    if setup_dir and p.exists(setup_dir):
        host = p.win_to_host(setup_dir)
        for name in sorted(os.listdir(host), key=str.lower):
            out("  %-18s %9d bytes" % (name, os.path.getsize(os.path.join(host, name))))
    ziziv = p.windows_dir + "\\ZIZIV.exe"
    out("== In the Windows folder")
    out("  %s: %s" % (ziziv, "%d bytes" % len(p.read(ziziv)) if p.exists(ziziv) else "missing"))

    out("== Registry (HKEY_LOCAL_MACHINE, 32-bit view)")
    for key in (r"SOFTWARE\kaostras", "SOFTWARE\\kaostras\\" + PRODUCT, r"SOFTWARE\OstraWatch",
                "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + PRODUCT,
                r"SYSTEM\CurrentControlSet\Control\SafeBoot\Minimal\kaOstrasService",
                r"SYSTEM\CurrentControlSet\Control\SafeBoot\Network\kaOstrasService",
                r"SOFTWARE\Microsoft\Windows\CurrentVersion\RunOnce"):
        values = p.reg_values("HKLM\\" + key)
        if values is None:
            out("  %s: (no key)" % key)
            continue
        out("  %s:%s" % (key, "" if values else " (key, no values)"))
        for name, data in values.items():
            out("    %s = %r" % (name or "(default)", data))
        if key.endswith("OstraWatch"):
            for trustee, mask, flags in p.acl("HKLM\\" + key) or []:
                if trustee == "Everyone":
                    out("    access for Everyone: mask 0x%08x, inheritance flags 0x%02x" % (mask, flags))

    out("== Services")
    for name in ("ostdrv", "ostFS", "ostNokl", "kaOstrasService"):
        s = p.service(name)
        if s is None:
            out("  %-16s (not installed)" % name)
        else:
            out("  %-16s %-13s %-9s %-8s %s%s" % (name, _kind(s["type"]), _start(s["start"]), s["state"],
                                                s["image"], ("  group " + s["group"]) if s["group"] else ""))

    group = p.common_programs + "\\" + PRODUCT
    out("== Shortcuts in " + group)
    if p.exists(group):
        for name in sorted(os.listdir(p.win_to_host(group)), key=str.lower):
            link = p.link(group + "\\" + name)
            out("  %-28s -> %s %s (icon %d)" % (name, link["path"], link["args"], link["icon"]))
    else:
        out("  (no program group)")

    out("== What the installer asked the product's programs to do (the doubles' log)")
    lines = []
    for e in p.recorded(by_start=True):
        if e["tool"] in ("cacls.exe", "icacls.exe", "update.exe", "ostsrv.exe"):
            what = e["cmdline"] if e["event"] in ("run", "install") else e["event"]
        else:
            what = e["event"]
        # The login double writes what it was given; a demo never shows a password.
        hidden = ("old", "new") if e["tool"] == "ostlogin.dll" else ()
        facts = " ".join("%s=%s" % kv for kv in e["extra"].items()
                         if not kv[0].startswith("exists:") and kv[0] not in hidden)
        lines.append((e["tool"], "  %3d %-13s %s%s" % (e["seq"], e["tool"], what, ("  [" + facts + "]") if facts
                                                        else "")))
    # A long run of grant commands (one per payload file) is shown by its ends.
    i = 0
    while i < len(lines):
        j = i
        while j < len(lines) and lines[j][0] == lines[i][0]:
            j += 1
        run = [l for _, l in lines[i:j]]
        if j - i > 5:
            run = run[:2] + ["        ... %d more of the same" % (j - i - 3)] + run[-1:]
        for l in run:
            out(l)
        i = j


def report_log(p, out=print, last=STEP_LOG_TAIL):
    """Prints where the installer's step log is and its last lines."""
    data = p.read(STEP_LOG)
    lines = data.decode("cp1252").splitlines() if data is not None else []
    out("== Step log %s (last %d of %d lines)" % (STEP_LOG, min(last, len(lines)), len(lines)))
    for line in lines[-last:] or ["(none written)"]:
        out("  " + line)


def _prefix_location(out):
    return os.path.join(out, "prefix")


def install_silent(installer, arch, env, out, keep=True, printer=print, pack=None):
    with harness.Prefix(arch=arch, keep=keep, env=env) as p:
        os.makedirs(p.win_to_host("C:\\demo"), exist_ok=True)
        r = p.run(installer, "-s -f2" + RESULT_FILE, timeout=300)
        p.settle()
        run_line = "setup-demo.exe -s -f2%s in a %d-bit prefix: exit code %s%s" % (
            RESULT_FILE, arch, r.rc, " (crashed)" if r.crashed else "")
        report(p, installer_sizes(pack or env.pack, installer), run_line, printer)
        report_log(p, printer)
        run_uninstall_entry(p, printer)
        if keep:
            _keep(p, out, printer)
        return r


def _keep(p, out, printer):
    dest = p.detach(_prefix_location(out))
    printer("== The prefix is kept: WINEPREFIX=%s wine ..." % dest)
    printer("  the step log: %s" % os.path.join(dest, "drive_c", *STEP_LOG[3:].split("\\")))


def _at_dpi(dpi):
    """The screen for a wizard at `dpi` (None: Wine's default, 96), grown with
    the resolution so that the scaled window fits, and the step that sets
    the prefix's resolution (LogPixels, which Wine reads from HKCU\\Control
    Panel\\Desktop) before the installer starts."""
    grow = max(dpi or 96, 96) / 96.0
    screen = "%dx%dx24" % (int(1024 * grow), int(768 * grow))

    def prepare(p):
        if dpi:
            p.reg_set(r"HKCU\Control Panel\Desktop", "LogPixels", dpi, kind="dword")
    return screen, prepare


# The wizard's pages, each shot once: (page index, name). Page 3 shows the
# installation, which runs inside the click on page 2's Install button, so
# it is shot while that click still runs; the wizard is idle again only on
# the password page.
WIZARD_PAGES = ((0, "welcome"), (1, "licence"), (2, "destination"), (3, "installing"), (4, "password"),
                (5, "complete"))
DEMO_PASSWORD = "demo-password"


def install_wizard(installer, arch, env, out, printer=print, dpi=None):
    """Walks every page of the wizard on Wine's virtual desktop (so the
    window's frame and title bar are drawn), a screenshot of each kept in
    OUT/screens/ (OUT/screens-<N>dpi/ at `dpi` N). Returns the list of screenshots, or None when the wizard
    driver is not built; raises SystemExit when a step fails."""
    driver = os.path.join(env.doubles, "wizdriver.exe")
    if not os.path.exists(driver):
        printer("demo: the wizard is not available (no wizard driver in %s)" % env.doubles)
        return None
    shots = os.path.join(out, "screens-%ddpi" % dpi if dpi else "screens")
    if os.path.exists(shots):
        shutil.rmtree(shots)
    os.makedirs(shots)
    kept = []
    screen, at_dpi = _at_dpi(dpi)
    with harness.xvfb(screen=screen, env=env) as display, \
            harness.Prefix(arch=arch, display=display, keep=True, env=env) as p:
        p.reg_set(r"HKCU\Software\Wine\Explorer", "Desktop", "Default")
        p.reg_set(r"HKCU\Software\Wine\Explorer\Desktops", "Default", screen.rsplit("x", 1)[0])
        at_dpi(p)
        wizard = p.spawn(installer, [])

        def drive(*commands, timeout=180):
            r = p.run(driver, list(commands), timeout=timeout)
            lines = [l for l in r.out.splitlines() if l]
            bad = [l for l in lines if not l.startswith("ok")]
            if bad or r.rc != 0 or len(lines) != len(commands):
                raise SystemExit("demo: the wizard driver failed at %r: %s" % (commands, lines or r))
            return [l[3:] for l in lines]

        def shot(page):
            name = dict(WIZARD_PAGES)[page]
            path = os.path.join(shots, "page%d-%s.png" % (page, name))
            harness.screenshot(display, path)
            kept.append(path)
            printer("  page %d (%s): %s" % (page, name, path))

        caption, = drive("window 60000")
        x, y = drive("sync", "origin @form")[1].split()
        printer("== The wizard \"%s\" on %s (Wine's virtual desktop; its client area at %s,%s)"
                % (caption, display, x, y))
        shot(0)
        drive("click NextButton", "waitpage 1 20000")
        shot(1)
        drive("click NextButton", "waitpage 2 20000")
        shot(2)
        # The Install click returns only when the installation has ended;
        # it runs beside the shot of the installing page.
        clicked = {}

        def install():
            clicked["r"] = p.run(driver, ["click NextButton 300000"], timeout=360)

        worker = threading.Thread(target=install, daemon=True)
        worker.start()
        drive("shown 3 20000")
        shot(3)
        worker.join(360)
        r = clicked.get("r")
        if r is None or r.rc != 0 or not r.out.startswith("ok"):
            raise SystemExit("demo: the wizard driver failed at 'click NextButton' on page 2: %s" % (r and r.out))
        drive("waitpage 4 120000")
        shot(4)
        drive("type PassEdit " + DEMO_PASSWORD, "type PassAgainEdit " + DEMO_PASSWORD, "click NextButton",
              "box 20000", "press ok", "waitpage 5 20000")
        shot(5)
        drive("click CancelButton", "gone 120000")
        wizard.wait(timeout=60)
        p.settle()
        report(p, installer_sizes(env.pack, installer),
               "setup-demo.exe through its wizard in a %d-bit prefix" % arch, printer)
        report_log(p, printer)
        _keep(p, out, printer)
    return kept


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", required=True, help="the build folder (its win/doubles holds the doubles)")
    ap.add_argument("--out", required=True, help="where to stage, build and keep the prefix")
    ap.add_argument("--pack", help="dariza-pack (default: DIST/dariza-pack)")
    ap.add_argument("--dist", help="the folder with setup.exe, OstraRes.dll and dariza-pack")
    ap.add_argument("--arch", type=int, choices=(32, 64), default=32)
    ap.add_argument("--wizard", action="store_true", help="walk the wizard on Xvfb instead of a silent run")
    ap.add_argument("--dpi", type=int, help="with --wizard: the display's dots per inch (96 to 480)")
    args = ap.parse_args(argv)
    if args.dpi is not None and (not args.wizard or not 96 <= args.dpi <= 480):
        ap.error("--dpi takes 96 to 480 and goes with --wizard")

    os.environ["DARIZA_BUILD"] = os.path.abspath(args.build)
    env = harness.Env()
    out = os.path.abspath(args.out)
    pack = args.pack or os.path.join(args.dist or os.path.join(ROOT, "dist"), "dariza-pack")
    stage(out, env.doubles)
    installer, verdict, code = build(out, pack)
    print("demo: built %s; dariza-pack verify: %s" % (installer, verdict))
    if code != 0:
        return 1
    if args.wizard:
        shots = install_wizard(installer, args.arch, env, out, dpi=args.dpi)
        return 0 if shots and len(shots) == len(WIZARD_PAGES) else 1
    r = install_silent(installer, args.arch, env, out, pack=pack)
    return 0 if r.rc == 0 and not r.crashed else 1


if __name__ == "__main__":
    sys.exit(main())
