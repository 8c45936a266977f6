#!/usr/bin/env python3
"""Measures what the installer's trailer window holds: for each key kind,
chains of growing length are signed by osslsigncode (with and without a
timestamp from a local RFC 3161 authority) and given to `dariza-pack fit`;
the longest chain that still fits is reported. The numbers in BUILDER.md
("What the window holds") come from this script.

usage: signing-window.py DARIZA_PACK UNSIGNED_PACKAGE

UNSIGNED_PACKAGE is an installer built without --unsigned-tail. The
authority's certificate is RSA-2048, issued by an RSA-2048 root that its
tokens carry too."""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from tsa import CERT_EXTENSIONS, LocalTsa  # noqa: E402



def run(*args):
    r = subprocess.run(list(args), stdin=subprocess.DEVNULL, capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def new_key(kind):
    if kind == "ec":
        return ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"]
    return ["-newkey", kind]


def chain(work, ext, kind, depth):
    """A root and `depth` certificates under it, the last a code-signing
    leaf, with names of a realistic length. Returns the PEM file (leaf
    first, root last), the leaf's key and each certificate's size."""
    d = tempfile.mkdtemp(prefix=kind.replace(":", "") + "-", dir=work)

    def p(name):
        return os.path.join(d, name)

    rc, out = run("openssl", "req", "-x509", *new_key(kind), "-nodes", "-keyout", p("c0.key"), "-out", p("c0.pem"),
                  "-subj", "/O=Example Trust Services/CN=Example Root CA 2024", "-days", "30", "-config", ext,
                  "-extensions", "ca")
    assert rc == 0, out
    for i in range(1, depth + 1):
        leaf = i == depth
        subject = ("/C=US/O=Lantern Works Inc./CN=Lantern Works Inc." if leaf else
                   "/O=Example Trust Services/CN=Example Code Signing CA %d" % i)
        rc, out = run("openssl", "req", *new_key(kind), "-nodes", "-keyout", p("c%d.key" % i), "-out",
                      p("c%d.csr" % i), "-subj", subject, "-config", ext)
        assert rc == 0, out
        rc, out = run("openssl", "x509", "-req", "-in", p("c%d.csr" % i), "-CA", p("c%d.pem" % (i - 1)), "-CAkey",
                      p("c%d.key" % (i - 1)), "-set_serial", str(1000 + i), "-days", "30", "-extfile", ext,
                      "-extensions", "leaf" if leaf else "ca", "-out", p("c%d.pem" % i))
        assert rc == 0, out
    sizes = []
    with open(p("chain.pem"), "w") as f:
        for i in range(depth, -1, -1):
            with open(p("c%d.pem" % i)) as c:
                f.write(c.read())
            run("openssl", "x509", "-in", p("c%d.pem" % i), "-outform", "der", "-out", p("c%d.der" % i))
            sizes.append(os.path.getsize(p("c%d.der" % i)))
    return p("chain.pem"), p("c%d.key" % depth), sizes


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    pack, bare = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix="signing-window-")
    ext = os.path.join(work, "ext.cnf")
    with open(ext, "w") as f:
        f.write(CERT_EXTENSIONS)
    tsa_chain = chain(work, ext, "rsa:2048", 1)
    tsa_dir = os.path.dirname(tsa_chain[0])
    signed, fitted = os.path.join(work, "signed.exe"), os.path.join(work, "fitted.exe")
    with LocalTsa(work, os.path.join(tsa_dir, "c0.pem"), os.path.join(tsa_dir, "c0.key")) as tsa:
        print("key        timestamp  certificates  table as signed  fit")
        for kind in ("ec", "rsa:2048", "rsa:3072", "rsa:4096"):
            for stamp in (False, True):
                for depth in range(1, 16):
                    pem, key, sizes = chain(work, ext, kind, depth)
                    for f in (signed, fitted):
                        if os.path.exists(f):
                            os.remove(f)
                    rc, out = run("osslsigncode", "sign", "-h", "sha256", "-certs", pem, "-key", key, "-in", bare,
                                  "-out", signed, *(["-ts", tsa.url] if stamp else []))
                    assert rc == 0, out
                    table = os.path.getsize(signed) - os.path.getsize(bare)
                    rc, out = run(pack, "fit", "--input", signed, "--output", fitted)
                    verdict = ("fits" + (", root dropped" if "dropped" in out else "")) if rc == 0 else "does not fit"
                    print("%-10s %-10s %2d + root     %6d           %s   (certificates of %d..%d bytes)" %
                          (kind, "yes" if stamp else "no", depth, table, verdict, min(sizes), max(sizes)))
                    if rc != 0:
                        break


if __name__ == "__main__":
    main()
