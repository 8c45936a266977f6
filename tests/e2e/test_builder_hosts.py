"""The builder on both hosts: dariza-pack (Linux) and dariza-pack.exe (64-bit
Windows, run under 64-bit Wine) make byte-identical installers from the same
project (the demo, the demo with an icon and version information, the large
benchmark payload); each program copied alone into an empty folder builds the
demo; --version names the built-in images by their digests; a build whose
standard error is no terminal shows a progress line at every 10 %; both
fit an installer that osslsigncode signed to the same bytes."""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from buildenv import require_tools  # noqa: E402
from harness import Env  # noqa: E402
from winprefix import plain_prefix64  # noqa: E402

WINE64 = "/usr/lib/wine/wine64"


def setUpModule():
    global ENV, WORK, PREFIX, DEMO
    ENV = Env()
    ENV.require(ENV.pack, ENV.pack_exe, ENV.setup_exe, ENV.resdll, WINE64)
    WORK = tempfile.mkdtemp(prefix="hosts-", dir=ENV.build)
    # The demo's file list takes the product's copy of the library from ../../dist.
    os.makedirs(os.path.join(WORK, "dist"))
    shutil.copyfile(ENV.resdll, os.path.join(WORK, "dist", "OstraRes.dll"))
    # A 64-bit prefix of this test's own, made once per build folder.
    PREFIX = os.path.join(ENV.build, "wine", "pack64-e2e")
    plain_prefix64(PREFIX, wine_env())
    sys.path.insert(0, os.path.join(ENV.src, "examples", "demo"))
    import demo
    DEMO = demo


def tearDownModule():
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=wine_env(), stderr=subprocess.DEVNULL)
    shutil.rmtree(WORK, ignore_errors=True)


def wine_env():
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEARCH="win64", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    env.pop("DISPLAY", None)
    return env


def win(path):
    """A host path as the Windows program names it (Wine's Z: drive)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def start(program, args, cwd=None):
    """Starts one builder: "linux" or "windows", with host paths in args
    (the Windows program gets them in its own spelling)."""
    if program == "linux":
        cmd, env = [ENV.pack] + args, None
    else:
        exe = args.pop(0) if args and args[0].endswith(".exe") else ENV.pack_exe
        cmd = [WINE64, exe] + [win(a) if a.startswith("/") else a for a in args]
        env = wine_env()
    return subprocess.Popen(cmd, cwd=cwd or WORK, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)


def run(program, args, timeout=900, cwd=None):
    p = start(program, list(args), cwd)
    out, err = p.communicate(timeout=timeout)
    return p.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def both(case, make_args, timeout=900):
    """Builds with both programs at once; returns the two installers' bytes
    and standard errors."""
    procs, outputs = [], []
    for program in ("linux", "windows"):
        out = os.path.join(WORK, case + "-" + program + ".exe")
        outputs.append(out)
        procs.append(start(program, make_args(out)))
    results = []
    for p, out in zip(procs, outputs):
        o, e = p.communicate(timeout=timeout)
        results.append((p.returncode, o.decode("utf-8", "replace"), e.decode("utf-8", "replace"), out))
    return results


def staged_demo(name):
    out = os.path.join(WORK, name, "demo")
    DEMO.stage(out, ENV.doubles)
    return out


class SameBytes(unittest.TestCase):
    def check(self, case, make_args, timeout=900):
        results = both(case, make_args, timeout)
        images = []
        for (code, out, err, path), program in zip(results, ("linux", "windows")):
            self.assertEqual(code, 0, "%s: %s%s" % (program, out, err[-3000:]))
            with open(path, "rb") as f:
                images.append(f.read())
        self.assertEqual(len(images[0]), len(images[1]), case)
        self.assertTrue(images[0] == images[1], "%s: the two builders' installers differ" % case)
        verdict = subprocess.run([ENV.pack, "verify", results[0][3]], capture_output=True, text=True, timeout=300)
        self.assertEqual(verdict.returncode, 0, verdict.stdout)
        return results

    def test_demo_with_and_without_icon_and_version_information(self):
        demo = staged_demo("same")
        project = os.path.join(demo, "demo.project")
        with open(project) as f:
            text = f.read()
        face = os.path.join(demo, "face.project")
        with open(face, "w") as f:
            f.write(text.replace("output = setup-demo.exe\n", "") +
                    "icon = %s\n" % os.path.join(ENV.src, "src", "startup", "setup.ico") +
                    "version-info = ProductVersion = 4.2.0.1234\n"
                    "version-info = LegalCopyright = \u00a9 2024 Lantern Works\n")
        for name, args in (
                ("demo", lambda out: ["build", "--files", os.path.join(demo, "files.lst"),
                                      "--resource-text", os.path.join(demo, "resource.txt"),
                                      "--image", "setup1.bmp=" + os.path.join(demo, "setup1.bmp"),
                                      "--image", "setup2.bmp=" + os.path.join(demo, "setup2.bmp"),
                                      "--licence", os.path.join(demo, "licence.txt"), "--unsigned-tail",
                                      "--output", out]),
                ("face", None)):
            with self.subTest(name):
                if name == "face":
                    def args(out, face=face):
                        with open(face) as f:
                            body = [l for l in f if not l.startswith("output")]
                        p = out + ".project"
                        with open(p, "w", encoding="utf-8") as f:
                            f.writelines(body)
                            # Relative paths of the demo, from the project's own folder.
                            f.write("output = %s\n" % os.path.basename(out))
                        return ["build", "--project", p]
                    # The project's relative paths lead into the demo folder.
                    self.check_face(demo, args)
                else:
                    self.check(name, args)

    def test_a_japanese_package_from_utf8(self):
        """The conversion to the declared code page uses the builder's own
        tables on both hosts: the same bytes, the names in code page 932."""
        demo = staged_demo("ja")
        with open(os.path.join(demo, "files.lst"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        lines.append("licence.txt\t$setupdir\\表示\\ソフトポ.txt")
        files = os.path.join(demo, "files-ja.lst")
        with open(files, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        with open(os.path.join(demo, "resource.txt"), encoding="cp1252") as f:
            text = f.read().replace("name=Lantern Guard", "name=ソフト監視ポ")
        resource = os.path.join(demo, "resource-ja.txt")
        with open(resource, "w", encoding="utf-8") as f:
            f.write(text)
        results = self.check("japanese", lambda out: [
            "build", "--files", files, "--resource-text", resource, "--code-page", "932",
            "--image", "setup1.bmp=" + os.path.join(demo, "setup1.bmp"),
            "--image", "setup2.bmp=" + os.path.join(demo, "setup2.bmp"), "--unsigned-tail", "--output", out])
        listing = subprocess.run([ENV.pack, "list", results[0][3]], capture_output=True, timeout=300)
        self.assertIn("$setupdir\\表示\\ソフトポ.txt", listing.stdout.decode("utf-8"))
        self.assertIn("code page 932 (Japanese), recorded", listing.stdout.decode("utf-8"))

    def check_face(self, demo, make_args):
        procs = []
        for program in ("linux", "windows"):
            out = os.path.join(demo, "face-" + program + ".exe")
            procs.append((start(program, make_args(out)), out))
        images = []
        for p, out in procs:
            o, e = p.communicate(timeout=600)
            self.assertEqual(p.returncode, 0, e.decode(errors="replace")[-3000:])
            with open(out, "rb") as f:
                images.append(f.read())
        self.assertTrue(images[0] == images[1], "the installers with an icon and version information differ")
        listing = subprocess.run([ENV.pack, "list", procs[0][1]], capture_output=True, text=True, timeout=60)
        self.assertIn("4.2.0.1234", listing.stdout)

    def test_fit_gives_the_same_bytes_on_both_hosts(self):
        require_tools("osslsigncode", "openssl")
        demo = staged_demo("fit")
        bare = os.path.join(WORK, "fit-bare.exe")
        code, out, err = run("linux", ["build", "--files", os.path.join(demo, "files.lst"), "--resource-text",
                                       os.path.join(demo, "resource.txt"), "--output", bare])
        self.assertEqual(code, 0, err)
        cert, key = os.path.join(WORK, "fit-cert.pem"), os.path.join(WORK, "fit-key.pem")
        signed = os.path.join(WORK, "fit-signed.exe")
        for cmd in (["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                     "-subj", "/CN=Lantern Works", "-days", "30"],
                    ["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", bare, "-out", signed + ".1"],
                    ["osslsigncode", "sign", "-nest", "-h", "sha1", "-certs", cert, "-key", key, "-in", signed + ".1",
                     "-out", signed]):
            r = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
            self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.check("fit", lambda out: ["fit", "--input", signed, "--output", out])

    def test_large_benchmark_payload_and_progress_lines(self):
        payload = os.path.join(ENV.build, "bench-large")
        if not os.path.exists(os.path.join(payload, "manifest.json")):
            subprocess.run([sys.executable, os.path.join(ENV.src, "scripts", "bench", "gen_payload.py"), "large",
                            payload], check=True, stdout=subprocess.DEVNULL, timeout=600)
        names = sorted(os.listdir(os.path.join(payload, "files")))
        lst = os.path.join(WORK, "large.lst")
        with open(lst, "w") as f:
            for i, n in enumerate(names):
                f.write("%s\t$setupdir\\%s\n" % (os.path.join(payload, "files", n), n))
        demo = staged_demo("large")
        results = self.check("large", lambda out: [
            "build", "--files", lst, "--resource-text", os.path.join(demo, "resource.txt"), "--unsigned-tail",
            "--output", out], timeout=1500)
        for (code, out, err, path), program in zip(results, ("linux", "windows")):
            percents = [int(m) for m in re.findall(r"^compressing: (\d+) % of ", err, re.M)]
            self.assertEqual(percents, list(range(0, 101, 10)), "%s: %s" % (program, err))
            self.assertRegex(err, r"compressing: 50 % of 10\d\.\d MB, \d+\.\d MB/s, .* left\n")


class CopiedAlone(unittest.TestCase):
    def test_each_program_alone_builds_the_demo(self):
        for program, exe in (("linux", ENV.pack), ("windows", ENV.pack_exe)):
            with self.subTest(program):
                alone = os.path.join(WORK, "alone-" + program)
                os.makedirs(alone)
                copy = os.path.join(alone, os.path.basename(exe))
                shutil.copy2(exe, copy)
                demo = staged_demo("alone-demo-" + program)
                args = ["build", "--project", os.path.join(demo, "demo.project"), "--quiet"]
                if program == "linux":
                    r = subprocess.run([copy] + args, cwd=alone, capture_output=True, text=True, timeout=600)
                    code, out, err = r.returncode, r.stdout, r.stderr
                else:
                    code, out, err = run("windows", [copy] + args, cwd=alone)
                self.assertEqual(code, 0, out + err)
                self.assertEqual(err, "", "--quiet shows no progress")
                self.assertEqual(sorted(os.listdir(alone)), [os.path.basename(exe)])
                verdict = subprocess.run([ENV.pack, "verify", os.path.join(demo, "setup-demo.exe")],
                                         capture_output=True, text=True, timeout=120)
                self.assertEqual(verdict.returncode, 0, verdict.stdout)

    def test_the_windows_program_prints_paths_in_its_own_form(self):
        """Paths as Windows spells them, normalised: a project's "out/..."
        joined with its folder, a ".." given on the command line, and the
        extracted files' targets, all with backslashes and no "..\\"."""
        demo = staged_demo("own-form")
        with open(os.path.join(demo, "demo.project")) as f:
            text = f.read().replace("output = setup-demo.exe", "output = out/setup-demo.exe")
        with open(os.path.join(demo, "paths.project"), "w") as f:
            f.write(text)
        code, out, err = run("windows", ["build", "--project", os.path.join(demo, "paths.project"), "--quiet"])
        self.assertEqual(code, 0, out + err)
        self.assertTrue(out.startswith(win(os.path.join(demo, "out", "setup-demo.exe")) + ": 34 entries, "), out)
        code, out, err = run("windows", ["verify", win(demo) + "\\out/../out/setup-demo.exe"])
        self.assertEqual(code, 0, out + err)
        self.assertIn("\n" + win(os.path.join(demo, "out", "setup-demo.exe")) + ": 34 entries, ", "\n" + out)
        code, out, err = run("windows", ["extract", os.path.join(demo, "out", "setup-demo.exe"), "--output",
                                         os.path.join(demo, "x")])
        self.assertEqual(code, 0, out + err)
        self.assertRegex(out, r"(?m)^setupdir\\OstSrv\.exe  \(\d+ bytes\)$")
        self.assertNotIn("/", out + err)

    def test_version_names_the_built_in_images_by_their_digests(self):
        digests = {}
        for name, path in (("setup.exe", ENV.setup_exe), ("OstraRes.dll", ENV.resdll)):
            with open(path, "rb") as f:
                data = f.read()
            digests[name] = (hashlib.sha256(data).hexdigest(), len(data))
        for program, host in (("linux", "Linux x86-64"), ("windows", "Windows x86-64")):
            with self.subTest(program):
                code, out, err = run(program, ["--version"])
                self.assertEqual(code, 0, err)
                self.assertRegex(out.splitlines()[0], r"^dariza-pack \d+\.\d+\.\d+ \(%s\)$" % host)
                for name, (digest, size) in digests.items():
                    self.assertIn("%s: sha256 %s, %d bytes (built in)" % (name, digest, size), out)


if __name__ == "__main__":
    unittest.main(verbosity=2)
