"""A package signed by `dariza-pack sign` with a test certificate: the
Authenticode signature verifies, the certificate table fits the reader's
window, and the installer installs exactly as its unsigned twin does."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (TEMP_DIR, Env, Prefix, build_package, entry_bytes, resource_text,  # noqa: E402
                     standard_entries)
from pkgformat import TAIL_MAX, TAIL_MIN, TRAILER_SIZE, Package, trailer_positions  # noqa: E402

PASSWORD = "Lantern-p12-secret-42"


def tool(*args, env=None):
    r = subprocess.run(list(args), stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300, env=env)
    return r.returncode, r.stdout + r.stderr


def tail_after_trailer(data):
    """Bytes after the trailer, for each of the reader's 21 positions that
    holds the signature (a sound file has exactly one)."""
    return [len(data) - at - TRAILER_SIZE for at in trailer_positions(data)]


def setUpModule():
    global ENV, WORK, CERT, KEY, P12, UNSIGNED, ENTRIES
    ENV = Env()
    ENV.require(ENV.setup_exe, ENV.pack, ENV.resdll)
    for t in ("osslsigncode", "openssl"):
        if not shutil.which(t):
            raise unittest.SkipTest(t + " is not installed")
    WORK = tempfile.mkdtemp(prefix="signed-", dir=ENV.build)
    CERT, KEY, P12 = (os.path.join(WORK, n) for n in ("cert.pem", "key.pem", "cert.p12"))
    rc, out = tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", KEY, "-out", CERT,
                   "-subj", "/CN=Lantern Works test signing", "-days", "30")
    assert rc == 0, out
    rc, out = tool("openssl", "pkcs12", "-export", "-in", CERT, "-inkey", KEY, "-out", P12, "-passout",
                   "env:DARIZA_TEST_P12", env=dict(os.environ, DARIZA_TEST_P12=PASSWORD))
    assert rc == 0, out
    ENTRIES = standard_entries(ENV)
    UNSIGNED = build_package(WORK, ENTRIES, resource_text(), unsigned_tail=False)


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def sign(name, *how, env=None):
    out = os.path.join(WORK, name)
    rc, text = tool(ENV.pack, "sign", "--input", UNSIGNED, "--output", out, *how, env=env)
    return rc, text, out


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


class Signed(unittest.TestCase):
    def test_signature_verifies_and_the_table_fits_the_window(self):
        cases = [("pem", ("--cert", CERT, "--key", KEY), None),
                 ("pkcs12", ("--pkcs12", P12, "--pass-env", "DARIZA_TEST_P12"),
                  dict(os.environ, DARIZA_TEST_P12=PASSWORD))]
        for name, how, env in cases:
            with self.subTest(name):
                rc, text, signed = sign(name + ".exe", *how, env=env)
                self.assertEqual(rc, 0, text)
                self.assertNotIn(PASSWORD, text)
                with open(signed, "rb") as f:
                    data = f.read()
                self.assertNotIn(PASSWORD.encode(), data)
                tails = tail_after_trailer(data)
                self.assertEqual(len(tails), 1, tails)
                self.assertTrue(TAIL_MIN <= tails[0] <= TAIL_MAX, tails)
                rc, text = tool("osslsigncode", "verify", "-in", signed, "-CAfile", CERT)
                self.assertEqual(rc, 0, text)
                rc, text = tool(ENV.pack, "verify", signed)
                self.assertEqual(rc, 0, text)
                self.assertIn("OK", text)

    def test_a_changed_byte_breaks_the_signature(self):
        rc, text, signed = sign("tampered.exe", "--cert", CERT, "--key", KEY)
        self.assertEqual(rc, 0, text)
        with open(signed, "rb") as f:
            data = bytearray(f.read())
        # A byte of the payload block: the package is signed content too.
        data[Package.parse(bytes(data)).trailer.payload_offset + 100] ^= 0xFF
        tampered = os.path.join(WORK, "tampered-changed.exe")
        with open(tampered, "wb") as f:
            f.write(data)
        rc, text = tool("osslsigncode", "verify", "-in", tampered, "-CAfile", CERT)
        self.assertNotEqual(rc, 0, text)

    def test_installs_like_its_unsigned_twin(self):
        rc, text, signed = sign("install.exe", "--cert", CERT, "--key", KEY)
        self.assertEqual(rc, 0, text)
        twin = build_package(WORK, ENTRIES, resource_text(), unsigned_tail=True)
        states = []
        for installer in (signed, twin):
            with Prefix(arch=32) as p:
                r = p.run(installer, "-s -f2C:\\result.ini", timeout=300)
                self.assertFalse(r.crashed, r)
                self.assertEqual(r.rc, 0, r)
                self.assertTrue(p.settle())
                states.append(installed_state(p))
        signed_state, twin_state = states
        self.assertEqual(signed_state["result"], b"[ResponseResult]\r\nResultCode=0\r\n")
        expected = {t.split("\\", 1)[1]: entry_bytes(e) for e in ENTRIES for t in [e[0]]
                    if t.startswith("$setupdir")}
        self.assertEqual(signed_state["files"], expected)
        self.assertEqual(signed_state["ziziv"], entry_bytes(ENTRIES[31]))
        for key in ("files", "library", "result", "commands", "events"):
            self.assertEqual(signed_state[key], twin_state[key], key)


if __name__ == "__main__":
    unittest.main(verbosity=2)
