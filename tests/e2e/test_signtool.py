"""Signing on the Windows builder: dariza-pack.exe under 64-bit Wine signs
through the signtool.exe it finds in an absolute PATH folder. signtool is
the recording double (tests/doubles/signtool.c): it checks that it works on
the builder's private copy and "signs" in place with a copy this test made
beforehand with osslsigncode from the same unsigned package, so what the
builder fits and verifies is a real Authenticode signature (timestamped by
a local authority). The resource library is signed first the same way, and
the package signtool then gets must hold it. Covered: a certificate from the store with the second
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
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from buildenv import require_tools  # noqa: E402
from harness import build_package, class_prefix, class_workspace, resource_text  # noqa: E402
from pkgformat import TRAILER_SIZE, Package  # noqa: E402
from tsa import CERT_EXTENSIONS, LocalTsa  # noqa: E402

PASSWORD = "Lantern-pfx-secret-91"
THUMBPRINT = "5A3F00C19B2E44D011AA7B6C80EE19F4C23D9007"
REFUSED_TSA = "http://tsa-one.example/rfc3161"
ANSWERING_TSA = "http://tsa-two.example/"


def tool(*args, env=None):
    r = subprocess.run(list(args), stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300, env=env)
    assert r.returncode == 0, "%s: %s%s" % (args[:2], r.stdout, r.stderr)
    return r.stdout + r.stderr


def win(path):
    """A host path as the Windows program names it (Wine's Z: drive)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Fixture:
    """The certificates, the unsigned package and signtool's prepared
    copies of it, the double in a folder of its own, and a 64-bit prefix."""

    def __init__(self, cls):
        env = class_workspace(cls)
        env.require(env.pack_exe, env.resdll)
        require_tools("osslsigncode", "openssl")
        self.env, self.work = env, cls.tmp.name
        self.tools = os.path.join(self.work, "tools")
        os.makedirs(self.tools)
        shutil.copyfile(env.double("signtool.exe"), os.path.join(self.tools, "signtool.exe"))

        # A root (which also issues the timestamp authority's certificate)
        # and a code-signing certificate under it.
        ext = self.path("ext.cnf")
        with open(ext, "w") as f:
            f.write(CERT_EXTENSIONS)
        self.root = self.path("root.pem")
        root_key, leaf, leaf_key, csr = (self.path(n) for n in ("root.key", "leaf.pem", "leaf.key", "leaf.csr"))
        tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", root_key, "-out", self.root,
             "-subj", "/CN=Lantern Test Root", "-days", "30", "-config", ext, "-extensions", "ca")
        tool("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", leaf_key, "-out", csr, "-subj",
             "/CN=Lantern Works", "-config", ext)
        tool("openssl", "x509", "-req", "-in", csr, "-CA", self.root, "-CAkey", root_key, "-set_serial", "42",
             "-days", "30", "-extfile", ext, "-extensions", "leaf", "-out", leaf)
        self.p12 = self.path("leaf.p12")
        tool("openssl", "pkcs12", "-export", "-in", leaf, "-inkey", leaf_key, "-out", self.p12, "-passout",
             "env:DARIZA_TEST_PFX_PASS", env=dict(os.environ, DARIZA_TEST_PFX_PASS=PASSWORD))

        # The unsigned package, and what signtool would make of it: its
        # resource library signed (then timestamped), the package that holds
        # that library (built with it as --resource-library, which must be
        # byte for byte what the signer puts together), and that package
        # signed, then timestamped.
        entries = [("$setupdir\\readme.txt", b"Lantern Guard\r\n" * 64, "")]
        self.unsigned = build_package(self.work, entries, resource_text(), unsigned_tail=False)
        with open(self.unsigned, "rb") as f:
            data = f.read()
        self.library = self.path("OstraRes.dll")
        with open(self.library, "wb") as f:
            f.write(Package.parse(data, trailer_at=len(data) - TRAILER_SIZE).library)
        self.library_signed, self.library_stamped = self.path("lib-signed.dll"), self.path("lib-stamped.dll")
        sign = ["osslsigncode", "sign", "-h", "sha256", "-certs", leaf, "-key", leaf_key]
        tool(*sign, "-in", self.library, "-out", self.library_signed)
        self.variants = {}
        with LocalTsa(self.work, self.root, root_key) as tsa:
            tool("osslsigncode", "add", "-ts", tsa.url, "-in", self.library_signed, "-out", self.library_stamped)
            for stamped, lib in ((False, self.library_signed), (True, self.library_stamped)):
                tag = "stamped" if stamped else "plain"
                package = build_package(self.work, entries, resource_library=lib, unsigned_tail=False,
                                        output=self.path("with-%s-library/unsigned.exe" % tag))
                signed, timestamped = self.path("signed-%s.exe" % tag), self.path("stamped-%s.exe" % tag)
                tool(*sign, "-in", package, "-out", signed)
                tool("osslsigncode", "add", "-ts", tsa.url, "-in", signed, "-out", timestamped)
                self.variants[stamped] = dict(unsigned=package, signed=signed, stamped=timestamped, library=lib)
        self.prefix = class_prefix(cls, arch=64, recorders=False)
        self.runs = 0

    def path(self, name):
        return os.path.join(self.work, name)

    def prefix_path(self, winpath):
        return self.prefix.win_to_host(winpath)


class Run:
    """One run of dariza-pack.exe sign; `records` are signtool's runs:
    (verdict on its file, [arguments]). `path`: WINEPATH, which Wine puts
    before the prefix's PATH."""

    def __init__(self, fx, args, path=None, fail=()):
        fx.runs += 1
        self.log = fx.path("signtool-%d.log" % fx.runs)
        # The package signtool gets holds the library as signtool made it:
        # timestamped when the run asks for a timestamp.
        self.variant = fx.variants["--timestamp" in args]
        extra = {
            "DARIZA_SIGNTOOL_LOG": win(self.log),
            "DARIZA_SIGNTOOL_UNSIGNED_LIBRARY": win(fx.library),
            "DARIZA_SIGNTOOL_SIGNED_LIBRARY": win(fx.library_signed),
            "DARIZA_SIGNTOOL_STAMPED_LIBRARY": win(fx.library_stamped),
            "DARIZA_SIGNTOOL_UNSIGNED": win(self.variant["unsigned"]),
            "DARIZA_SIGNTOOL_SIGNED": win(self.variant["signed"]),
            "DARIZA_SIGNTOOL_STAMPED": win(self.variant["stamped"]),
            "DARIZA_SIGNTOOL_FAIL": ";".join(fail),
            # Set in every run: a password that must turn up nowhere.
            "DARIZA_TEST_PFX_PASS": PASSWORD,
        }
        if path is not None:
            extra["WINEPATH"] = path
        r = fx.prefix.run(fx.env.pack_exe, ["sign"] + [win(a) if a.startswith("/") else a for a in args],
                          timeout=300, cwd=win(fx.work), env=extra)
        self.rc = r.rc
        self.out = r.out.replace("\r\n", "\n")
        self.err = r.err.replace("\r\n", "\n")
        self.records = []
        if os.path.exists(self.log):
            with open(self.log, encoding="utf-8") as f:
                for line in f.read().splitlines():
                    verdict, *argv = line.split("\t")
                    self.records.append((verdict, argv))

    def __repr__(self):
        return "rc=%r\nout=%s\nerr=%s\nrecords=%r" % (self.rc, self.out, self.err, self.records)


class SignsThroughSigntool(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fx = Fixture(cls)

    def check_common(self, run, output):
        self.assertNotIn(PASSWORD, run.out + run.err)
        for verdict, argv in run.records:
            self.assertEqual(verdict, "ok", run)
            self.assertNotIn(PASSWORD, "\t".join(argv))
            self.assertNotIn("/p", argv)
            # Never the input or the output: the builder's own copy.
            self.assertNotIn(argv[-1].lower(), (win(self.fx.unsigned).lower(), win(output).lower()))
        # The private folder is gone with its copies.
        if run.records:
            private = run.records[0][1][-1].rsplit("\\", 1)[0]
            self.assertRegex(private.rsplit("\\", 1)[1], r"^dariza-pack\.")
            self.assertTrue(os.path.isdir(self.fx.prefix_path(private.rsplit("\\", 1)[0])), private)
            self.assertFalse(os.path.exists(self.fx.prefix_path(private)), private)

    def test_a_certificate_from_the_store(self):
        rows = [
            dict(name="by thumbprint, the second of two timestamp authorities answers",
                 args=["--cert-sha1", " ".join(THUMBPRINT[i:i + 2].lower() for i in range(0, 40, 2)),
                       "--timestamp", REFUSED_TSA, "--timestamp", ANSWERING_TSA],
                 fail=[REFUSED_TSA],
                 sign=["/sha1", THUMBPRINT],
                 stamps=[REFUSED_TSA, ANSWERING_TSA],
                 # The authority that stamped the library is asked first for the installer.
                 package_stamps=[ANSWERING_TSA],
                 signature=r"signature 1: Lantern Works, sha256, RFC 3161 timestamp \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC",
                 log=[r"timestamp authority %s did not answer: SignTool Error: The specified timestamp server "
                      r"either could not be reached" % re.escape(REFUSED_TSA),
                      r"signed, timestamp from %s: \d+ bytes after the trailer" % re.escape(ANSWERING_TSA),
                      r"fitted: \d+ -> 65[234]\d bytes after the trailer"],
                 result=r": signed and timestamped, 65[234]\d bytes after the trailer$"),
            dict(name="by a subject with a blank, in a named store of the machine, no timestamp",
                 args=["--cert-subject", "Lantern Works", "--cert-store", "CodeSigning", "--machine-store"],
                 fail=[],
                 sign=["/s", "CodeSigning", "/sm", "/a", "/n", "Lantern Works"],
                 stamps=[],
                 package_stamps=[],
                 signature=r"signature 1: Lantern Works, sha256, no timestamp",
                 log=[r"signed: \d+ bytes after the trailer"],
                 result=r": signed, 65[234]\d bytes after the trailer$"),
        ]
        for n, row in enumerate(rows):
            with self.subTest(row["name"]):
                output = self.fx.path(os.path.join("store-%d" % n, "setup.exe"))
                os.makedirs(os.path.dirname(output))
                run = Run(self.fx, ["--input", self.fx.unsigned, "--output", output] + row["args"], path=win(self.fx.tools),
                          fail=row["fail"])
                self.assertEqual(run.rc, 0, run)
                self.check_common(run, output)
                # The library first: sign, one timestamp per authority tried,
                # on one copy. Then the package the same way, on a copy of
                # its own, and verify on the fitted file; each in a private
                # folder that is gone afterwards.
                commands = [argv[:-1] for _, argv in run.records]
                lib = 1 + len(row["stamps"])
                self.assertEqual(commands, [["sign", "/fd", "sha256"] + row["sign"]] +
                                 [["timestamp", "/tr", url, "/td", "sha256"] for url in row["stamps"]] +
                                 [["sign", "/fd", "sha256"] + row["sign"]] +
                                 [["timestamp", "/tr", url, "/td", "sha256"] for url in row["package_stamps"]] +
                                 [["verify", "/pa"]], run)
                files = [argv[-1] for _, argv in run.records]
                self.assertEqual(set(f.rsplit("\\", 1)[1] for f in files[:lib]), {"OstraRes.dll"}, files)
                self.assertEqual(len(set(files[:lib])), 1, files)
                self.assertEqual(len(set(files[lib:-1])), 1, files)
                self.assertNotEqual(files[lib], files[0])
                self.assertNotEqual(files[-1], files[lib])
                for f in (files[lib], files[-1]):
                    self.assertRegex(f.rsplit("\\", 2)[1], r"^dariza-pack\.", files)
                    self.assertFalse(os.path.exists(self.fx.prefix_path(f.rsplit("\\", 1)[0])), f)
                for pattern in row["log"]:
                    self.assertRegex(run.err, pattern)
                self.assertRegex(run.out.strip(), row["result"])

                # What came out is the package with a real signature in the window.
                verdict = subprocess.run([self.fx.env.pack, "verify", output], capture_output=True, text=True, timeout=120)
                self.assertEqual(verdict.returncode, 0, verdict.stdout)
                self.assertRegex(verdict.stdout, "(?m)^" + row["signature"] + "$")
                self.assertIn("\nresource library: signed\n", verdict.stdout)
                with open(output, "rb") as f, open(run.variant["library"], "rb") as g:
                    self.assertEqual(Package.parse(f.read()).library, g.read())
                check = subprocess.run(["osslsigncode", "verify", "-in", output, "-CAfile", self.fx.root,
                                        "-TSA-CAfile", self.fx.root],
                                       capture_output=True, text=True, timeout=120)
                self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
                if row["stamps"]:
                    self.assertIn("Timestamp Server Signature verification: ok", check.stdout)

    def test_what_it_does_not_sign(self):
        signtool_folder = win(self.fx.tools)
        rows = [
            dict(name="no signtool on the path (a relative folder holding one does not count)",
                 args=["--cert-sha1", THUMBPRINT], path="tools", records=0,
                 message="dariza-pack sign: signtool.exe is not on the path (no absolute folder of PATH holds it): "
                         "sign the installer with the pipeline's signing tool, then run dariza-pack fit --input "
                         "SIGNED --output FILE; nothing was written\n"),
            dict(name="a PKCS#12 file with a password",
                 args=["--pkcs12", self.fx.p12, "--pass-env", "DARIZA_TEST_PFX_PASS"], path=signtool_folder, records=0,
                 message="dariza-pack sign: a PKCS#12 file with a password is not signed on Windows: signtool takes "
                         "the password only on its command line, where other programs can read it. Import %s into "
                         "the certificate store (certutil -user -importPFX FILE asks for the password) and sign with "
                         "--cert-sha1 THUMBPRINT, or sign in the pipeline and then run dariza-pack fit\n" % win(self.fx.p12)),
            dict(name="signtool cannot sign", args=["--cert-sha1", THUMBPRINT, "--timestamp", ANSWERING_TSA],
                 path=signtool_folder, fail=["sign"], records=1, existing=True,
                 message="dariza-pack sign: signtool sign failed (exit code 1): SignTool Error: No certificates "
                         "were found that met all the given criteria.\n"),
            dict(name="signtool rejects what it signed", args=["--cert-subject", "Lantern Works"],
                 path=signtool_folder, fail=["verify"], records=3,
                 message="dariza-pack sign: signtool verify /pa rejects the signed package: SignTool Error: A "
                         "certificate chain processed, but terminated in a root certificate which is not trusted "
                         "by the trust provider.\n"),
        ]
        for n, row in enumerate(rows):
            with self.subTest(row["name"]):
                output = self.fx.path("refused-%d.exe" % n)
                if row.get("existing"):
                    with open(output, "wb") as f:
                        f.write(b"an earlier release")
                run = Run(self.fx, ["--input", self.fx.unsigned, "--output", output] + row["args"], path=row["path"],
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
                left = [f for f in os.listdir(self.fx.work) if f.startswith(os.path.basename(output))]
                self.assertEqual(left, [os.path.basename(output)] if row.get("existing") else [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
