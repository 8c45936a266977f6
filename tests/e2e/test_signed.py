"""Signed installers as release pipelines make them: signed by `dariza-pack
sign` (with an RFC 3161 timestamp from a local authority on the loopback
interface), or signed directly by osslsigncode (a chain, a timestamp, a
nested second signature) and then fitted with `dariza-pack fit`. Every
signature verifies with osslsigncode and, under Wine, with WinVerifyTrust
and the message functions; the trailer sits in the reader's window; the
installer installs exactly as its unsigned twin does; and a signature too
large for the window is refused with the numbers, leaving nothing behind."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from buildenv import TEST_DIR, require_tools  # noqa: E402
from harness import (TEMP_DIR, Env, Prefix, build_package, entry_bytes, resource_text,  # noqa: E402
                     standard_entries)
from pkgformat import (TAIL_MAX, TAIL_MIN, TRAILER_SIZE, Package, block_digest, digest_record,  # noqa: E402
                       trailer_positions)
from steplog import WORK_LOG, sections, texts  # noqa: E402
from test_damaged import changed, snapshot  # noqa: E402
from tsa import CERT_EXTENSIONS, LocalTsa, refused_url  # noqa: E402

PASSWORD = "Lantern-p12-secret-42"


def tool(*args, env=None):
    r = subprocess.run(list(args), stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300, env=env)
    return r.returncode, r.stdout + r.stderr


def tail_after_trailer(data):
    """Bytes after the trailer, for each of the reader's 21 positions that
    holds the signature (a sound file has exactly one)."""
    return [len(data) - at - TRAILER_SIZE for at in trailer_positions(data)]


def security_directory(data):
    """(checksum offset, security entry offset, table offset, table size)
    from the PE headers, read here independently of the builder."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    opt = pe + 24
    dirs = opt + (96 if struct.unpack_from("<H", data, opt)[0] == 0x10B else 112)
    entry = dirs + 8 * 4
    offset, size = struct.unpack_from("<II", data, entry)
    return opt + 64, entry, offset, size


class Pki:
    """Test certificates made with openssl: per key kind ("rsa" RSA-2048,
    "ec" P-256) a root, an intermediate and a code-signing leaf, plus a
    self-signed RSA signer."""

    def __init__(self, folder):
        self.dir = folder
        self.ext = os.path.join(folder, "ext.cnf")
        with open(self.ext, "w") as f:
            f.write(CERT_EXTENSIONS)
        for kind in ("rsa", "ec"):
            self.root(kind + "-root", "Lantern Test Root " + kind.upper(), kind)
            self.issued(kind + "-int", "Lantern Code Signing CA " + kind.upper(), kind + "-root", "ca", kind)
            self.issued(kind + "-leaf", "Lantern Works " + kind.upper(), kind + "-int", "leaf", kind)
            self.concat(kind + "-chain", [kind + "-leaf", kind + "-int", kind + "-root"])
        self.root("self", "Lantern Works Self-Signed", "rsa", "leaf")
        for name in ("rsa-root", "ec-root", "self"):
            tool("openssl", "x509", "-in", self.pem(name), "-outform", "der", "-out", self.path(name + ".cer"))
        self.concat("anchors", ["rsa-root", "ec-root", "self"])

    def path(self, name):
        return os.path.join(self.dir, name)

    def pem(self, name):
        return self.path(name + ".pem")

    def key(self, name):
        return self.path(name + ".key")

    @staticmethod
    def new_key(kind):
        return ["-newkey", "rsa:2048"] if kind == "rsa" else ["-newkey", "ec", "-pkeyopt",
                                                              "ec_paramgen_curve:prime256v1"]

    def _check(self, rc, out):
        assert rc == 0, out

    def root(self, name, cn, kind, ext="ca"):
        self._check(*tool("openssl", "req", "-x509", *self.new_key(kind), "-nodes", "-keyout", self.key(name),
                          "-out", self.pem(name), "-subj", "/CN=" + cn, "-days", "30", "-config", self.ext,
                          "-extensions", ext))

    def issued(self, name, cn, issuer, ext, kind):
        csr = self.path(name + ".csr")
        self._check(*tool("openssl", "req", *self.new_key(kind), "-nodes", "-keyout", self.key(name), "-out", csr,
                          "-subj", "/CN=" + cn, "-config", self.ext))
        self._check(*tool("openssl", "x509", "-req", "-in", csr, "-CA", self.pem(issuer), "-CAkey", self.key(issuer),
                          "-set_serial", str(len(name) * 11), "-days", "30", "-extfile", self.ext, "-extensions", ext,
                          "-out", self.pem(name)))

    def concat(self, name, parts):
        with open(self.pem(name), "wb") as out:
            for p in parts:
                with open(self.pem(p), "rb") as f:
                    out.write(f.read())


def setUpModule():
    global ENV, WORK, PKI, P12, UNSIGNED, ENTRIES, TSA, TWIN_STATE
    ENV = Env()
    ENV.require(ENV.setup_exe, ENV.pack, ENV.resdll, ENV.double("trustprobe.exe"))
    require_tools("osslsigncode", "openssl")
    WORK = tempfile.mkdtemp(prefix="signed-", dir=ENV.build)
    PKI = Pki(WORK)
    P12 = os.path.join(WORK, "rsa-leaf.p12")
    rc, out = tool("openssl", "pkcs12", "-export", "-in", PKI.pem("rsa-leaf"), "-inkey", PKI.key("rsa-leaf"),
                   "-certfile", PKI.pem("rsa-int"), "-out", P12, "-passout", "env:DARIZA_TEST_P12",
                   env=dict(os.environ, DARIZA_TEST_P12=PASSWORD))
    assert rc == 0, out
    ENTRIES = standard_entries(ENV)
    UNSIGNED = build_package(WORK, ENTRIES, resource_text(), unsigned_tail=False)
    TSA = LocalTsa(WORK, PKI.pem("rsa-root"), PKI.key("rsa-root")).__enter__()
    TWIN_STATE = None


def tearDownModule():
    TSA.__exit__(None, None, None)
    shutil.rmtree(WORK, ignore_errors=True)


def installed_state(p):
    """What a silent run left: the installation folder's files, the working
    folder's library, the result file and the commands the doubles saw
    (as a sorted list: the grants run concurrently)."""
    setup_dir = p.program_files + "\\Filter"
    host = p.win_to_host(setup_dir)
    files = {}
    for name in sorted(os.listdir(host)):
        with open(os.path.join(host, name), "rb") as f:
            files[name] = f.read()
    commands = sorted((e["tool"], e["event"], e["cmdline"]) for e in p.recorded()
                      if e["tool"] in ("cacls.exe", "icacls.exe", "update.exe", "ostsrv.exe"))
    events = sorted((e["tool"], e["event"]) for e in p.recorded())
    return dict(files=files, library=p.read(TEMP_DIR + "\\Ostrares.dll"), result=p.read("C:\\result.ini"),
                commands=commands, events=events, ziziv=p.read(p.windows_dir + "\\ZIZIV.exe"))


def install(test, installer, roots=()):
    """Installs silently; with `roots` trusted, also WinVerifyTrust's
    verdict on the library the installer wrote to its working folder."""
    with Prefix(arch=32) as p:
        r = p.run(installer, "-s -f2C:\\result.ini", timeout=300)
        test.assertFalse(r.crashed, r)
        test.assertEqual(r.rc, 0, r)
        test.assertTrue(p.settle())
        state = installed_state(p)
        if roots:
            probe = ENV.double("trustprobe.exe")
            for root in roots:
                test.assertTrue(p.run(probe, ["trust", PKI.path(root + ".cer")], timeout=120).out.startswith("ok"))
            state["library_trust"] = fields(p.run(probe, ["verify", TEMP_DIR + "\\Ostrares.dll"], timeout=120).out)
        return state


def twin_state(test):
    global TWIN_STATE
    if TWIN_STATE is None:
        TWIN_STATE = install(test, build_package(WORK, ENTRIES, resource_text(), unsigned_tail=True))
    return TWIN_STATE


def fields(out):
    d = {}
    for line in out.replace("\r\n", "\n").split("\n"):
        k, sep, v = line.partition("=")
        if sep:
            d[k] = v
    return d


# Every signing and fitting case. Each row is a chain of steps from the
# unsigned package: ("pack-sign", args...) is `dariza-pack sign`,
# ("ossl", args...) one `osslsigncode sign`, ("fit",) `dariza-pack fit`.
# `signatures`: what `dariza-pack verify` reports, one pattern a line;
# `dropped`: what fit must report dropping; `refused`: fit must refuse
# with these words; `install`: run the installer and compare with the
# unsigned twin; `wine`: "accept" (WinVerifyTrust and the message
# functions accept every signature and timestamp) or "same" (Wine 8
# verifies no ECDSA signature, so the fitted file must fare under Wine
# exactly as the file fresh from the signer).
def rows():
    rsa_chain = ["-certs", PKI.pem("rsa-chain"), "-key", PKI.key("rsa-leaf")]
    ec_chain = ["-certs", PKI.pem("ec-chain"), "-key", PKI.key("ec-leaf")]
    self_signed = ["-certs", PKI.pem("self"), "-key", PKI.key("self")]
    ts = ["-ts", TSA.url]
    pack_ts = ["--timestamp-ca", PKI.pem("rsa-root")]
    rsa, ec = r"Lantern Works RSA", r"Lantern Works EC"
    stamp = r", RFC 3161 timestamp \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC"
    return [
        dict(name="dariza-pack sign, PEM chain, timestamp after a refused authority",
             steps=[("pack-sign", "--cert", PKI.pem("rsa-chain"), "--key", PKI.key("rsa-leaf"), "--ca-file",
                     PKI.pem("rsa-root"), "--timestamp", refused_url(), "--timestamp", TSA.url, *pack_ts)],
             signatures=[r"signature 1: %s, sha256%s" % (rsa, stamp)], log=["did not answer"], install=True),
        dict(name="dariza-pack sign, PKCS#12 with a password, timestamp",
             steps=[("pack-sign", "--pkcs12", P12, "--pass-env", "DARIZA_TEST_P12", "--ca-file", PKI.pem("rsa-root"),
                     "--timestamp", TSA.url, *pack_ts)],
             signatures=[r"signature 1: %s, sha256%s" % (rsa, stamp)]),
        dict(name="dariza-pack sign, self-signed, no timestamp",
             steps=[("pack-sign", "--cert", PKI.pem("self"), "--key", PKI.key("self"), "--ca-file", PKI.pem("self"))],
             signatures=[r"signature 1: Lantern Works Self-Signed, sha256, no timestamp"]),
        dict(name="osslsigncode, SHA-256, three-certificate chain, timestamp; fitted",
             steps=[("ossl", "-h", "sha256", *rsa_chain, *ts), ("fit",)],
             signatures=[r"signature 1: %s, sha256%s" % (rsa, stamp)], install=True),
        dict(name="osslsigncode, nested second signature (SHA-1, the same chain); fitted",
             steps=[("ossl", "-h", "sha256", *rsa_chain, *ts), ("ossl", "-nest", "-h", "sha1", *rsa_chain),
                    ("fit",)],
             signatures=[r"signature 1: %s, sha256%s" % (rsa, stamp),
                         r"signature 2 \(nested\): %s, sha1, no timestamp" % rsa],
             dropped=[r'dropped "Lantern Test Root RSA" from signature 1 \(\d+ bytes\): a root',
                      r'dropped "Lantern Test Root RSA" from signature 2 \(nested\)'],
             install=True),
        dict(name="osslsigncode, nested, both timestamped, EC P-256 chains; fitted",
             steps=[("ossl", "-h", "sha256", *ec_chain, *ts), ("ossl", "-nest", "-h", "sha256", *ec_chain, *ts),
                    ("fit",)],
             signatures=[r"signature 1: %s, sha256%s" % (ec, stamp), r"signature 2 \(nested\): %s, sha256%s" % (ec, stamp)],
             dropped=[r'dropped "Lantern Test Root RSA" from the timestamp of signature 1',
                      r'dropped "Lantern Test Root RSA" from the timestamp of signature 2'],
             wine="same"),
        dict(name="dariza-pack sign, then a second signature nested by osslsigncode; fitted again",
             steps=[("pack-sign", "--cert", PKI.pem("self"), "--key", PKI.key("self"), "--ca-file", PKI.pem("self")),
                    ("ossl", "-nest", "-h", "sha256", *rsa_chain), ("fit",)],
             signatures=[r"signature 1: Lantern Works Self-Signed, sha256, no timestamp",
                         r"signature 2 \(nested\): %s, sha256, no timestamp" % rsa],
             log=["the filler of an earlier fit taken out"]),
        dict(name="osslsigncode, nested, both timestamped, RSA-2048 chains: too large",
             steps=[("ossl", "-h", "sha256", *rsa_chain, *ts), ("ossl", "-nest", "-h", "sha256", *rsa_chain, *ts),
                    ("fit",)],
             refused=[r"the signature does not fit the installer's window: its certificate table takes \d+ bytes",
                      r"so the table may take \d+\.\.\d+ bytes", r": \d+ bytes too many",
                      r"even without the 4 certificates verification does not need", r"Nothing was written"]),
    ]


class Trust(unittest.TestCase):
    """`dariza-pack sign` trusts what the machine trusts: its roots (here
    given through SSL_CERT_FILE, where OpenSSL and the builder look for
    them) with the chain the signer's file carries, so a certificate issued
    by an intermediate under an installed root signs with no trust option;
    a private root not given is named, with the part whose chain stops and
    the option that adds it, and nothing is written."""

    def roots(self, name, extra):
        """A machine's bundle of roots: this one's own (when it has the usual
        one) and `extra`."""
        path = PKI.path(name + ".pem")
        with open(path, "wb") as out:
            for f in ["/etc/ssl/certs/ca-certificates.crt"] * os.path.exists("/etc/ssl/certs/ca-certificates.crt") + extra:
                with open(f, "rb") as src:
                    out.write(src.read())
        return path

    def sign(self, name, identity, roots, *trust):
        out = os.path.join(WORK, "trust-%s.exe" % name)
        rc, text = tool(ENV.pack, "sign", "--input", UNSIGNED, "--output", out, *identity, "--timestamp", TSA.url,
                        *trust, env=dict(os.environ, SSL_CERT_FILE=roots, DARIZA_TEST_P12=PASSWORD))
        return rc, text, out

    def test_the_machines_roots_and_a_private_root_missing(self):
        PKI.concat("rsa-leaf-int", ["rsa-leaf", "rsa-int"])
        pem = ["--cert", PKI.pem("rsa-leaf-int"), "--key", PKI.key("rsa-leaf")]
        p12 = ["--pkcs12", P12, "--pass-env", "DARIZA_TEST_P12"]
        installed = self.roots("machine-with-root", [PKI.pem("rsa-root")])
        bare = self.roots("machine-without-root", [PKI.pem("ec-root")])
        for name, identity in (("pem", pem), ("p12", p12)):
            with self.subTest(identity=name):
                rc, text, out = self.sign(name + "-installed", identity, installed)
                self.assertEqual(rc, 0, text)
                rc, report = tool(ENV.pack, "verify", out)
                self.assertEqual(rc, 0, report)
                self.assertRegex(report, r"signature 1: Lantern Works RSA, sha256, RFC 3161 timestamp")

                # The root of the signer's chain is nowhere: the signature's part.
                rc, text, out = self.sign(name + "-no-root", identity, bare)
                self.assertEqual(rc, 1, text)
                self.assertIn('dariza-pack sign: the signature\'s certificate chain does not lead to a trusted root: '
                              '"/CN=Lantern Code Signing CA RSA" is issued by "/CN=Lantern Test Root RSA", which is '
                              'not among the trusted roots (the system\'s are in %s); give that root with --ca-file '
                              'FILE; nothing was written' % bare, text)
                self.assertFalse(os.path.exists(out))

                # The signer's root given, the authority's not: the timestamp's part.
                rc, text, out = self.sign(name + "-no-tsa-root", identity, bare, "--ca-file", PKI.pem("rsa-root"))
                self.assertEqual(rc, 1, text)
                self.assertIn("the timestamp's certificate chain (from %s) does not lead to a trusted root: "
                              '"/CN=Lantern Test Root RSA" is a root this machine does not trust' % TSA.url, text)
                self.assertIn("give that root with --timestamp-ca FILE; nothing was written", text)
                self.assertFalse(os.path.exists(out))

                rc, text, out = self.sign(name + "-both-given", identity, bare, "--ca-file", PKI.pem("rsa-root"),
                                          "--timestamp-ca", PKI.pem("rsa-root"))
                self.assertEqual(rc, 0, text)
                self.assertTrue(os.path.exists(out))


class Signed(unittest.TestCase):
    def run_steps(self, row):
        """Runs a row's steps: the final file (None when fit refused), the
        file fit was given (or None), every output, and the fit's exit code
        and output with the path it was to write."""
        current, before_fit, logs, fit = UNSIGNED, None, [], None
        for n, (kind, *args) in enumerate(row["steps"]):
            out = os.path.join(WORK, "%s-%d.exe" % (re.sub(r"\W+", "-", row["name"])[:40], n))
            if kind == "pack-sign":
                rc, text = tool(ENV.pack, "sign", "--input", current, "--output", out, *args,
                                env=dict(os.environ, DARIZA_TEST_P12=PASSWORD))
                self.assertEqual(rc, 0, text)
            elif kind == "ossl":
                rc, text = tool("osslsigncode", "sign", *args, "-in", current, "-out", out)
                self.assertEqual(rc, 0, text)
                rc, report = tool(ENV.pack, "verify", out)
                self.assertIn("(signed by another tool, not yet fitted: run dariza-pack fit)", report)
                self.assertNotIn("truncated", report)
            else:
                before_fit = current
                rc, text = tool(ENV.pack, "fit", "--input", current, "--output", out)
                fit = (rc, text, out)
                if rc != 0:
                    return None, before_fit, logs + [text], fit
            logs.append(text)
            current = out
        return current, before_fit, logs, fit

    def check_host(self, row, signed, before_fit, logs):
        log = "\n".join(logs)
        self.assertNotIn(PASSWORD, log)
        for pattern in row.get("log", []) + row.get("dropped", []):
            self.assertRegex(log, pattern)
        if not row.get("dropped"):
            self.assertNotIn("dropped", log)
        with open(signed, "rb") as f:
            data = f.read()
        self.assertNotIn(PASSWORD.encode(), data)
        tails = tail_after_trailer(data)
        self.assertEqual(len(tails), 1, tails)
        self.assertTrue(TAIL_MIN <= tails[0] <= TAIL_MAX, tails)
        checksum, entry, table, size = security_directory(data)
        self.assertEqual(table + size, len(data))
        if before_fit:
            # Up to the table, only the checksum and the security entry changed.
            with open(before_fit, "rb") as f:
                original = f.read()
            self.assertEqual(security_directory(original)[2], table)
            for lo, hi in ((0, checksum), (checksum + 4, entry), (entry + 8, table)):
                self.assertEqual(data[lo:hi], original[lo:hi], (lo, hi))
        # What the installer's verifier says: every signature, in order.
        rc, report = tool(ENV.pack, "verify", signed)
        self.assertEqual(rc, 0, report)
        lines = [l for l in report.splitlines() if l.startswith("signature")]
        self.assertEqual(len(lines), len(row["signatures"]), report)
        for line, pattern in zip(lines, row["signatures"]):
            self.assertRegex(line, "^" + pattern + "$")
        # osslsigncode verifies every signature, and every timestamp with it.
        rc, text = tool("osslsigncode", "verify", "-in", signed, "-CAfile", PKI.pem("anchors"), "-TSA-CAfile",
                        PKI.pem("rsa-root"))
        self.assertEqual(rc, 0, text)
        self.assertIn("Number of verified signatures: %d" % len(row["signatures"]), text)
        self.assertEqual(text.count("\nSignature verification: ok"), len(row["signatures"]), text)
        stamps = sum(1 for p in row["signatures"] if "RFC 3161" in p)
        self.assertEqual(text.count("Timestamp Server Signature verification: ok"), stamps, text)
        self.assertEqual(text.count("Timestamp time:"), stamps, text)
        self.assertNotIn("verification: failed", text)

    def test_every_signing_and_fitting_case(self):
        done = []
        for row in rows():
            with self.subTest(row["name"]):
                signed, before_fit, logs, fit = self.run_steps(row)
                if "refused" in row:
                    self.assertIsNotNone(fit)
                    rc, text, out = fit
                    self.assertEqual(rc, 1, text)
                    for pattern in row["refused"]:
                        self.assertRegex(text, pattern)
                    self.assertFalse(os.path.exists(out))
                    continue
                self.assertIsNotNone(signed, logs)
                self.check_host(row, signed, before_fit, logs)
                done.append((row, signed, before_fit))

        # Under Wine: the roots trusted as an administrator would, then each file.
        with Prefix(arch=32, recorders=False) as p:
            probe = ENV.double("trustprobe.exe")
            for root in ("rsa-root", "ec-root", "self"):
                r = p.run(probe, ["trust", PKI.path(root + ".cer")], timeout=120)
                self.assertTrue(r.out.startswith("ok"), r)
            for row, signed, before_fit in done:
                with self.subTest(row["name"], check="wine"):
                    r = p.run(probe, ["verify", signed], timeout=120)
                    got = fields(r.out)
                    if row.get("wine", "accept") == "same":
                        fresh = fields(p.run(probe, ["verify", before_fit], timeout=120).out)
                        # A trust answer for both: two empty answers are no comparison.
                        self.assertIn("result", got, r)
                        self.assertIn("result", fresh)
                        self.assertEqual(got, fresh)
                        continue
                    self.assertEqual(got.get("result"), "0x00000000", r)
                    self.assertEqual(got.get("chain"), "0x00000000", r)
                    nested = sum(1 for s in row["signatures"] if "nested" in s)
                    stamps = 1 if "RFC 3161" in row["signatures"][0] else 0
                    self.assertEqual(got.get("nested"), str(nested), r)
                    self.assertEqual(got.get("timestamps"), str(stamps), r)
                    for n in range(1, stamps + 1):
                        for k, v in (("signature", "ok"), ("imprint", "ok"), ("chain", "0x00000000")):
                            self.assertEqual(got.get("timestamp%d_%s" % (n, k)), v, r)
                    for n in range(1, nested + 1):
                        for k, v in (("signature", "ok"), ("chain", "0x00000000")):
                            self.assertEqual(got.get("nested%d_%s" % (n, k)), v, r)

        for row, signed, _ in done:
            if row.get("install"):
                with self.subTest(row["name"], check="install"):
                    library_signed = row["steps"][0][0] == "pack-sign"
                    state = install(self, signed, roots=("rsa-root",) if library_signed else ())
                    self.assertEqual(state["result"], b"[ResponseResult]\r\nResultCode=0\r\n")
                    expected = {t.split("\\", 1)[1]: entry_bytes(e) for e in ENTRIES for t in [e[0]]
                                if t.startswith("$setupdir")}
                    # The two data files the product writes later, made empty.
                    expected.update({"commend.ini": b"", "Ostras.tdb": b""})
                    self.assertEqual(state["files"], expected)
                    self.assertEqual(state["ziziv"], entry_bytes(ENTRIES[31]))
                    twin = twin_state(self)
                    for key in ("files", "result", "commands", "events"):
                        self.assertEqual(state[key], twin[key], key)
                    if library_signed:
                        # dariza-pack sign signed the library first: the copy in the
                        # working folder passes WinVerifyTrust, and it served the
                        # texts the unsigned twin's did (the same files, commands, result).
                        self.assertEqual(state["library_trust"].get("result"), "0x00000000", state["library_trust"])
                        self.assertNotEqual(state["library"], twin["library"])
                    else:
                        self.assertEqual(state["library"], twin["library"])

    def test_a_library_signed_by_the_pipeline_is_built_in_as_it_is(self):
        # dariza-pack library, osslsigncode, build --resource-library, then the installer signed.
        text = os.path.join(WORK, "pipeline-resource.txt")
        with open(text, "w", encoding="cp1252", newline="") as f:
            f.write(resource_text())
        lib, signed_lib = os.path.join(WORK, "pipeline-OstraRes.dll"), os.path.join(WORK, "pipeline-signed.dll")
        rc, out = tool(ENV.pack, "library", "--resource-text", text, "--output", lib)
        self.assertEqual(rc, 0, out)
        rc, out = tool("osslsigncode", "sign", "-h", "sha256", "-certs", PKI.pem("rsa-chain"), "-key",
                       PKI.key("rsa-leaf"), "-ts", TSA.url, "-in", lib, "-out", signed_lib)
        self.assertEqual(rc, 0, out)
        pkg = build_package(WORK, ENTRIES, resource_library=signed_lib, unsigned_tail=False,
                            output=os.path.join(WORK, "pipeline", "unsigned.exe"))
        final = os.path.join(WORK, "pipeline", "setup.exe")
        rc, out = tool(ENV.pack, "sign", "--input", pkg, "--output", final, "--cert", PKI.pem("self"), "--key",
                       PKI.key("self"), "--ca-file", PKI.pem("self"))
        self.assertEqual(rc, 0, out)
        self.assertIn("resource library: signed already, kept as it is", out)
        with open(signed_lib, "rb") as f:
            signed_bytes = f.read()
        with open(final, "rb") as f:
            self.assertEqual(Package.parse(f.read()).library, signed_bytes)
        rc, report = tool(ENV.pack, "verify", final)
        self.assertEqual(rc, 0, report)
        self.assertIn("\nresource library: signed\n", report)
        self.assertNotIn("resource library is not", report)
        state = install(self, final, roots=("rsa-root",))
        self.assertEqual(state["library_trust"].get("result"), "0x00000000", state["library_trust"])
        self.assertEqual(state["library"], signed_bytes)
        twin = twin_state(self)
        for key in ("files", "result", "commands", "events"):
            self.assertEqual(state[key], twin[key], key)

    def test_a_changed_byte_breaks_the_signature(self):
        out = os.path.join(WORK, "tampered.exe")
        rc, text = tool(ENV.pack, "sign", "--input", UNSIGNED, "--output", out, "--cert", PKI.pem("self"), "--key",
                        PKI.key("self"), "--ca-file", PKI.pem("self"))
        self.assertEqual(rc, 0, text)
        with open(out, "rb") as f:
            data = bytearray(f.read())
        # A byte of the payload block: the package is signed content too.
        payload_offset = Package.parse(bytes(data)).trailer.payload_offset
        data[payload_offset + 100] ^= 0xFF
        tampered = os.path.join(WORK, "tampered-changed.exe")
        with open(tampered, "wb") as f:
            f.write(data)
        rc, text = tool("osslsigncode", "verify", "-in", tampered, "-CAfile", PKI.pem("self"))
        self.assertNotEqual(rc, 0, text)
        # fit checks what it writes as verify does: a damaged package is refused,
        # the block named by the builder's digest before anything is decoded.
        refit = os.path.join(WORK, "tampered-refit.exe")
        rc, text = tool(ENV.pack, "fit", "--input", tampered, "--output", refit)
        self.assertEqual(rc, 1, text)
        self.assertRegex(text, r"the fitted file fails its checks: the payload block \(\d+ bytes at offset %d\) "
                         r"is damaged: its CRC-32 is 0x[0-9A-F]{8}, the builder recorded 0x[0-9A-F]{8}" % payload_offset)
        self.assertFalse(os.path.exists(refit))

    def test_verify_tells_an_unfitted_signature_from_truncation(self):
        signed = os.path.join(WORK, "unfitted.exe")
        rc, text = tool("osslsigncode", "sign", "-certs", PKI.pem("self"), "-key", PKI.key("self"), "-in", UNSIGNED,
                        "-out", signed)
        self.assertEqual(rc, 0, text)
        fitted = os.path.join(WORK, "fitted.exe")
        rc, text = tool(ENV.pack, "fit", "--input", signed, "--output", fitted)
        self.assertEqual(rc, 0, text)
        with open(fitted, "rb") as f:
            data = f.read()
        cut = os.path.join(WORK, "cut.exe")
        with open(cut, "wb") as f:
            f.write(data[:-100])
        for path, reason in ((signed, "(signed by another tool, not yet fitted: run dariza-pack fit)"),
                             (cut, "(the file is truncated)")):
            with self.subTest(os.path.basename(path)):
                rc, report = tool(ENV.pack, "verify", path)
                self.assertEqual(rc, 1, report)
                self.assertIn(reason, report)


def forced_crc(data, at, target):
    """`data` with its four bytes at `at` chosen so that its CRC-32 is
    `target`: the CRC-32 of a message of fixed length is affine in its bits,
    so the 32 bits are solved for over GF(2)."""
    base = bytearray(data)
    base[at:at + 4] = bytes(4)
    zero = zlib.crc32(base)
    pivots = {}  # highest bit -> (change of the CRC, bits that make it)
    for bit in range(32):
        flipped = bytearray(base)
        flipped[at + bit // 8] ^= 1 << (bit % 8)
        v, combo = zlib.crc32(flipped) ^ zero, 1 << bit
        while v:
            high = v.bit_length() - 1
            if high not in pivots:
                pivots[high] = (v, combo)
                break
            v, combo = v ^ pivots[high][0], combo ^ pivots[high][1]
    x, v = 0, target ^ zero
    while v:
        pv, pc = pivots[v.bit_length() - 1]
        v, x = v ^ pv, x ^ pc
    base[at:at + 4] = x.to_bytes(4, "little")
    assert zlib.crc32(base) == target
    return bytes(base)


def appended_inside_the_table(genuine, payload, unpacked):
    """The attack on a signed installer that finds its trailer by its
    distance from the end: another payload block and a trailer appended
    after the signature, the security directory and the WIN_CERTIFICATE
    record lengthened over them (Authenticode's hash covers neither), and
    every CRC-32 of the builder's digest record matched, the payload's by
    four bytes after its LZMA stream, the trailer's by its free licence
    offset (no licence: TextLength 0). The genuine library is used as it is."""
    data = bytearray(genuine)
    _, entry, table, _ = security_directory(genuine)
    built = Package.parse(genuine)
    recorded = digest_record(built.image)
    assert built.trailer.text_length == 0 and recorded.licence == 0
    block = forced_crc(payload + bytes(4), len(payload), recorded.payload)
    t = built.trailer._replace(payload_offset=len(data), payload_size=len(block), unpacked_size=unpacked)
    trailer_at = len(data) + len(block)
    trailer = forced_crc(t.pack(), 12, recorded.trailer)  # TextOffset
    # Where the reader looks, the table's size a multiple of 8.
    tail = next(n for n in range(TAIL_MIN, TAIL_MAX + 1) if (trailer_at + TRAILER_SIZE + n - table) % 8 == 0)
    data += block + trailer + bytes(tail)
    struct.pack_into("<I", data, entry + 4, len(data) - table)
    struct.pack_into("<I", data, table, len(data) - table)
    return bytes(data), trailer_at, table


class SignedPart(unittest.TestCase):
    """A signed installer trusts only the bytes its signature covers: the
    trailer must end where the certificate table begins."""

    def test_a_package_appended_inside_the_certificate_table_is_refused(self):
        signed = os.path.join(WORK, "part-signed.exe")
        rc, text = tool("osslsigncode", "sign", "-h", "sha256", "-certs", PKI.pem("rsa-chain"), "-key",
                        PKI.key("rsa-leaf"), "-in", UNSIGNED, "-out", signed)
        self.assertEqual(rc, 0, text)
        genuine_path = os.path.join(WORK, "part-genuine.exe")
        rc, text = tool(ENV.pack, "fit", "--input", signed, "--output", genuine_path)
        self.assertEqual(rc, 0, text)
        with open(genuine_path, "rb") as f:
            genuine = f.read()
        # The other payload: the same entries, one file's contents the attacker's.
        replaced = "$setupdir\\Forbid.htm"
        evil_entries = [(t, b"the attacker's file\r\n" if t == replaced else src, sw) for t, src, sw in ENTRIES]
        self.assertEqual(sum(1 for t, _, _ in ENTRIES if t == replaced), 1)
        evil = Package.read(build_package(WORK, evil_entries, resource_text(), unsigned_tail=True))
        data, trailer_at, table = appended_inside_the_table(genuine, evil.payload, evil.trailer.unpacked_size)
        altered_path = os.path.join(WORK, "part-altered.exe")
        with open(altered_path, "wb") as f:
            f.write(data)

        # What the attack achieves without the rule: the reader's window finds
        # the appended trailer, every block matches the builder's digest, the
        # payload decodes to the other archive, and the signature still
        # verifies (osslsigncode, and WinVerifyTrust as for the genuine file).
        found = Package.parse(data)
        self.assertEqual(found.trailer_at, trailer_at)
        self.assertGreater(trailer_at, table)
        self.assertEqual(block_digest(found), digest_record(found.image))
        self.assertEqual(found.archive(), evil.archive())
        rc, text = tool("osslsigncode", "verify", "-in", altered_path, "-CAfile", PKI.pem("anchors"))
        self.assertEqual(rc, 0, text)

        place = (r"the trailer at offset %d lies inside the certificate table, outside the signed part, which "
                 r"ends at %d where the certificate table \(%d bytes\) begins" % (trailer_at, table, len(data) - table))
        rc, report = tool(ENV.pack, "verify", altered_path)
        self.assertEqual(rc, 1, report)
        self.assertRegex(report, r"FAILED: the installer refuses it as damaged: " + place)
        rc, report = tool(ENV.pack, "verify", genuine_path)
        self.assertEqual(rc, 0, report)
        rc, listing = tool(ENV.pack, "list", altered_path)
        self.assertIn("signed part: ends at offset %d, where the certificate table (%d bytes) begins; the trailer "
                      "ends at %d" % (table, len(data) - table, trailer_at + TRAILER_SIZE), listing)
        rc, listing = tool(ENV.pack, "list", genuine_path)
        genuine_trailer = Package.parse(genuine).trailer_at
        self.assertIn("signed part: ends at offset %d" % table, listing)
        self.assertLessEqual(table - (genuine_trailer + TRAILER_SIZE), 7)

        with Prefix(arch=32) as p:
            probe = ENV.double("trustprobe.exe")
            for root in ("rsa-root", "ec-root", "self"):
                self.assertTrue(p.run(probe, ["trust", PKI.path(root + ".cer")], timeout=120).out.startswith("ok"))
            trust = {name: fields(p.run(probe, ["verify", path], timeout=120).out)
                     for name, path in (("genuine", genuine_path), ("altered", altered_path))}
            self.assertEqual(trust["genuine"].get("result"), "0x00000000", trust)
            self.assertEqual(trust["altered"], trust["genuine"])

            drive = p.win_to_host("C:\\")
            skip = {"windows/temp/dariza", TEST_DIR[3:].lower()}
            before = snapshot(drive, skip)
            r = p.run(altered_path, "-s -f2C:\\result.ini", timeout=300)
            p.settle()
            self.assertFalse(r.crashed, r)
            self.assertEqual(r.rc, 1, r)
            written = changed(before, snapshot(drive, skip))
            self.assertEqual(written, [])
            self.assertEqual(sorted(os.listdir(p.win_to_host(TEMP_DIR))), ["setup.log"])
            lines = texts(self, sections(p.read(WORK_LOG))[-1])
            self.assertIn("package: trailer %d bytes before the end" % (len(data) - trailer_at),
                          " ".join(lines))
            self.assertTrue([l for l in lines if re.fullmatch("the installer file is damaged: " + place, l)], lines)
            self.assertEqual(lines[-2:], ["error: The installer file is damaged; obtain it again", "exit code 1"])

        # The genuine file installs as its unsigned twin does.
        state = install(self, genuine_path)
        twin = twin_state(self)
        for key in ("files", "library", "result", "commands", "events"):
            self.assertEqual(state[key], twin[key], key)


if __name__ == "__main__":
    unittest.main(verbosity=2)
