"""Signing on the Windows builder: dariza-pack.exe under 64-bit Wine signs
through the signtool.exe it finds in an absolute PATH folder. signtool is
the recording double (tests/doubles/signtool.c): it checks that it works on
the builder's private copy and "signs" in place with a copy this test made
beforehand with osslsigncode from the same unsigned package, so what the
builder fits and verifies is a real Authenticode signature (timestamped by
a local authority). Covered: a certificate from the store with the second
of two timestamp authorities answering, a subject with a blank in a named
machine store, no signtool on the path, a PKCS#12 file with a password
(refused before signtool runs), and signtool failing to sign or to verify
(nothing at the output, an existing output left as it was). No password
ever reaches signtool's command line or any output."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from harness import Env, build_package, resource_text  # noqa: E402
from tsa import CERT_EXTENSIONS, LocalTsa  # noqa: E402

WINE64 = "/usr/lib/wine/wine64"
PASSWORD = "Lantern-pfx-secret-91"
THUMBPRINT = "5A3F00C19B2E44D011AA7B6C80EE19F4C23D9007"
REFUSED_TSA = "http://tsa-one.example/rfc3161"
ANSWERING_TSA = "http://tsa-two.example/"


def tool(*args, env=None):
    r = subprocess.run(list(args), stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300, env=env)
    assert r.returncode == 0, "%s: %s%s" % (args[:2], r.stdout, r.stderr)
    return r.stdout + r.stderr


def setUpModule():
    global ENV, WORK, PREFIX, TOOLS, ROOT, P12, UNSIGNED, SIGNED, STAMPED
    ENV = Env()
    ENV.require(ENV.pack, ENV.pack_exe, ENV.setup_exe, ENV.resdll, WINE64)
    for t in ("osslsigncode", "openssl"):
        if not shutil.which(t):
            raise unittest.SkipTest(t + " is not installed")
    WORK = tempfile.mkdtemp(prefix="signtool-", dir=ENV.build)
    TOOLS = os.path.join(WORK, "tools")
    os.makedirs(TOOLS)
    shutil.copyfile(ENV.double("signtool.exe"), os.path.join(TOOLS, "signtool.exe"))

    # A root (which also issues the timestamp authority's certificate) and a
    # code-signing certificate under it.
    ext = os.path.join(WORK, "ext.cnf")
    with open(ext, "w") as f:
        f.write(CERT_EXTENSIONS)
    ROOT = os.path.join(WORK, "root.pem")
    root_key, leaf, leaf_key = (os.path.join(WORK, n) for n in ("root.key", "leaf.pem", "leaf.key"))
    tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", root_key, "-out", ROOT, "-subj",
         "/CN=Lantern Test Root", "-days", "30", "-config", ext, "-extensions", "ca")
    csr = os.path.join(WORK, "leaf.csr")
    tool("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", leaf_key, "-out", csr, "-subj",
         "/CN=Lantern Works", "-config", ext)
    tool("openssl", "x509", "-req", "-in", csr, "-CA", ROOT, "-CAkey", root_key, "-set_serial", "42", "-days", "30",
         "-extfile", ext, "-extensions", "leaf", "-out", leaf)
    P12 = os.path.join(WORK, "leaf.p12")
    tool("openssl", "pkcs12", "-export", "-in", leaf, "-inkey", leaf_key, "-out", P12, "-passout",
         "env:DARIZA_TEST_PFX_PASS", env=dict(os.environ, DARIZA_TEST_PFX_PASS=PASSWORD))

    # The unsigned package, and what signtool would make of it: signed, then
    # timestamped.
    UNSIGNED = build_package(WORK, [("$setupdir\\readme.txt", b"Lantern Guard\r\n" * 64, "")], resource_text(),
                             unsigned_tail=False)
    SIGNED, STAMPED = os.path.join(WORK, "signed.exe"), os.path.join(WORK, "stamped.exe")
    tool("osslsigncode", "sign", "-h", "sha256", "-certs", leaf, "-key", leaf_key, "-in", UNSIGNED, "-out", SIGNED)
    with LocalTsa(WORK, ROOT, root_key) as tsa:
        tool("osslsigncode", "add", "-ts", tsa.url, "-in", SIGNED, "-out", STAMPED)

    # A 64-bit prefix of this test's own, made once per build folder.
    PREFIX = os.path.join(ENV.build, "wine", "pack64-signtool")
    os.makedirs(os.path.dirname(PREFIX), exist_ok=True)
    if not os.path.exists(os.path.join(PREFIX, "system.reg")):
        subprocess.run([WINE64, "wineboot", "-i"], env=wine_env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)


def tearDownModule():
    subprocess.run(["/usr/lib/wine/wineserver", "-k"], env=wine_env(), stderr=subprocess.DEVNULL)
    shutil.rmtree(WORK, ignore_errors=True)


def win(path):
    """A host path as the Windows program names it (Wine's Z: drive)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_env(extra=None):
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEARCH="win64", WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
    for k in ("DISPLAY", "WINEPATH"):
        env.pop(k, None)
    env.update(extra or {})
    return env


def prefix_path(winpath):
    """The host path of a C: path of the prefix, letter case as Windows matches it."""
    cur = os.path.join(PREFIX, "drive_c")
    for part in [p for p in winpath[3:].split("\\") if p]:
        names = {n.lower(): n for n in os.listdir(cur)} if os.path.isdir(cur) else {}
        cur = os.path.join(cur, names.get(part.lower(), part))
    return cur


class Run:
    """One run of dariza-pack.exe sign; `records` are signtool's runs:
    (verdict on its file, [arguments])."""

    def __init__(self, args, path=None, fail=(), cwd=None):
        self.log = os.path.join(WORK, "signtool-%d.log" % next(_runs))
        extra = {
            "DARIZA_SIGNTOOL_LOG": win(self.log),
            "DARIZA_SIGNTOOL_UNSIGNED": win(UNSIGNED),
            "DARIZA_SIGNTOOL_SIGNED": win(SIGNED),
            "DARIZA_SIGNTOOL_STAMPED": win(STAMPED),
            "DARIZA_SIGNTOOL_FAIL": ";".join(fail),
            # Set in every run: a password that must turn up nowhere.
            "DARIZA_TEST_PFX_PASS": PASSWORD,
        }
        if path is not None:
            extra["WINEPATH"] = path
        cmd = [WINE64, ENV.pack_exe, "sign"] + [win(a) if a.startswith("/") else a for a in args]
        p = subprocess.run(cmd, cwd=cwd or WORK, env=wine_env(extra), stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=300)
        self.rc = p.returncode
        self.out = p.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        self.err = p.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        self.records = []
        if os.path.exists(self.log):
            with open(self.log, encoding="utf-8") as f:
                for line in f.read().splitlines():
                    verdict, *argv = line.split("\t")
                    self.records.append((verdict, argv))

    def __repr__(self):
        return "rc=%r\nout=%s\nerr=%s\nrecords=%r" % (self.rc, self.out, self.err, self.records)


_runs = iter(range(1, 10000))


class SignsThroughSigntool(unittest.TestCase):
    def check_common(self, run, output):
        self.assertNotIn(PASSWORD, run.out + run.err)
        for verdict, argv in run.records:
            self.assertEqual(verdict, "ok", run)
            self.assertNotIn(PASSWORD, "\t".join(argv))
            self.assertNotIn("/p", argv)
            # Never the input or the output: the builder's own copy.
            self.assertNotIn(argv[-1].lower(), (win(UNSIGNED).lower(), win(output).lower()))
        # The private folder is gone with its copies.
        if run.records:
            private = run.records[0][1][-1].rsplit("\\", 1)[0]
            self.assertRegex(private.rsplit("\\", 1)[1], r"^dariza-pack\.")
            self.assertFalse(os.path.exists(prefix_path(private)), private)

    def test_a_certificate_from_the_store(self):
        rows = [
            dict(name="by thumbprint, the second of two timestamp authorities answers",
                 args=["--cert-sha1", " ".join(THUMBPRINT[i:i + 2].lower() for i in range(0, 40, 2)),
                       "--timestamp", REFUSED_TSA, "--timestamp", ANSWERING_TSA],
                 fail=[REFUSED_TSA],
                 sign=["/sha1", THUMBPRINT],
                 stamps=[REFUSED_TSA, ANSWERING_TSA],
                 signature=r"signature 1: Lantern Works, sha256, RFC 3161 timestamp \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC",
                 log=[r"timestamp authority %s did not answer: SignTool Error: The specified timestamp server "
                      r"either could not be reached" % re.escape(REFUSED_TSA),
                      r"signed, timestamp from %s: \d+ bytes after the trailer" % re.escape(ANSWERING_TSA),
                      r"fitted: \d+ -> 65[234]\d bytes after the trailer"],
                 result=r": signed and timestamped, 65[234]\d bytes after the trailer$"),
            dict(name="by a subject with a blank, in a named store of the machine, no timestamp",
                 args=["--cert-subject", "Lantern Works", "--cert-store", "CodeSigning", "--machine-store"],
                 fail=[],
                 sign=["/s", "CodeSigning", "/sm", "/n", "Lantern Works"],
                 stamps=[],
                 signature=r"signature 1: Lantern Works, sha256, no timestamp",
                 log=[r"signed: \d+ bytes after the trailer"],
                 result=r": signed, 65[234]\d bytes after the trailer$"),
        ]
        for n, row in enumerate(rows):
            with self.subTest(row["name"]):
                output = os.path.join(WORK, "store-%d" % n, "setup.exe")
                os.makedirs(os.path.dirname(output))
                run = Run(["--input", UNSIGNED, "--output", output] + row["args"], path=win(TOOLS), fail=row["fail"])
                self.assertEqual(run.rc, 0, run)
                self.check_common(run, output)
                # sign, one timestamp per authority tried, verify: on one copy,
                # the verified file beside it.
                commands = [argv[:-1] for _, argv in run.records]
                self.assertEqual(commands, [["sign", "/fd", "sha256"] + row["sign"]] +
                                 [["timestamp", "/tr", url, "/td", "sha256"] for url in row["stamps"]] +
                                 [["verify", "/pa"]], run)
                files = [argv[-1] for _, argv in run.records]
                self.assertEqual(len(set(files[:-1])), 1, files)
                self.assertNotEqual(files[-1], files[0])
                self.assertEqual(files[-1].rsplit("\\", 1)[0], files[0].rsplit("\\", 1)[0])
                for pattern in row["log"]:
                    self.assertRegex(run.err, pattern)
                self.assertRegex(run.out.strip(), row["result"])

                # What came out is the package with a real signature in the window.
                verdict = subprocess.run([ENV.pack, "verify", output], capture_output=True, text=True, timeout=120)
                self.assertEqual(verdict.returncode, 0, verdict.stdout)
                self.assertRegex(verdict.stdout, "(?m)^" + row["signature"] + "$")
                check = subprocess.run(["osslsigncode", "verify", "-in", output, "-CAfile", ROOT, "-TSA-CAfile", ROOT],
                                       capture_output=True, text=True, timeout=120)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                if row["stamps"]:
                    self.assertIn("Timestamp Server Signature verification: ok", check.stdout)

    def test_what_it_does_not_sign(self):
        signtool_folder = win(TOOLS)
        rows = [
            dict(name="no signtool on the path (a relative folder holding one does not count)",
                 args=["--cert-sha1", THUMBPRINT], path="tools", records=0,
                 message="dariza-pack sign: signtool.exe is not on the path (no absolute folder of PATH holds it): "
                         "sign the installer with the pipeline's signing tool, then run dariza-pack fit --input "
                         "SIGNED --output FILE; nothing was written\n"),
            dict(name="a PKCS#12 file with a password",
                 args=["--pkcs12", P12, "--pass-env", "DARIZA_TEST_PFX_PASS"], path=signtool_folder, records=0,
                 message="dariza-pack sign: a PKCS#12 file with a password is not signed on Windows: signtool takes "
                         "the password only on its command line, where other programs can read it. Import %s into "
                         "the certificate store (certutil -user -importPFX FILE asks for the password) and sign with "
                         "--cert-sha1 THUMBPRINT, or sign in the pipeline and then run dariza-pack fit\n" % win(P12)),
            dict(name="signtool cannot sign", args=["--cert-sha1", THUMBPRINT, "--timestamp", ANSWERING_TSA],
                 path=signtool_folder, fail=["sign"], records=1, existing=True,
                 message="dariza-pack sign: signtool sign failed (exit code 1): SignTool Error: No certificates "
                         "were found that met all the given criteria.\n"),
            dict(name="signtool rejects what it signed", args=["--cert-subject", "Lantern Works"],
                 path=signtool_folder, fail=["verify"], records=2,
                 message="dariza-pack sign: signtool verify /pa rejects the signed package: SignTool Error: A "
                         "certificate chain processed, but terminated in a root certificate which is not trusted "
                         "by the trust provider.\n"),
        ]
        for n, row in enumerate(rows):
            with self.subTest(row["name"]):
                output = os.path.join(WORK, "refused-%d.exe" % n)
                if row.get("existing"):
                    with open(output, "wb") as f:
                        f.write(b"an earlier release")
                run = Run(["--input", UNSIGNED, "--output", output] + row["args"], path=row["path"],
                          fail=row.get("fail", ()))
                self.assertEqual(run.rc, 1, run)
                self.assertTrue(run.err.endswith(row["message"]), run)
                self.assertEqual(run.out, "", run)
                self.assertEqual(len(run.records), row["records"], run)
                self.check_common(run, output)
                if row.get("existing"):
                    with open(output, "rb") as f:
                        self.assertEqual(f.read(), b"an earlier release")
                else:
                    self.assertFalse(os.path.exists(output))
                # Nor a temporary file beside it.
                left = [f for f in os.listdir(WORK) if f.startswith(os.path.basename(output))]
                self.assertEqual(left, [os.path.basename(output)] if row.get("existing") else [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
