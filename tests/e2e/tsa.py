"""A local RFC 3161 timestamp authority for the signing tests: `openssl ts
-reply` behind a small HTTP server on the loopback interface, started and
stopped by the test. Its certificate is issued by a test root the caller
gives, and its tokens carry that root too, as public authorities carry
their chain. Also the openssl extension sections the tests' own
certificate authorities and code-signing certificates are made with."""

import http.server
import os
import socket
import subprocess
import tempfile
import threading

# `openssl req -config` / `x509 -extfile` sections: "ca" for a certificate
# authority, "leaf" for a code-signing certificate.
CERT_EXTENSIONS = """[req]
distinguished_name = dn
[dn]
[ca]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""

TSA_EXTENSIONS = """[req]
distinguished_name = dn
[dn]
[tsa]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
"""

TS_CONFIG = """[tsa]
default_tsa = local
[local]
serial = {serial}
crypto_device = builtin
signer_cert = {cert}
certs = {chain}
signer_key = {key}
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = yes
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def _run(*args):
    r = subprocess.run(list(args), stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    if r.returncode != 0:
        raise RuntimeError("%s failed: %s" % (args[0], r.stderr.decode(errors="replace")))


# The sockets behind refused_url(): bound and never listening, they keep
# their ports for the rest of the process, so nothing else can start to
# listen there before the address is used.
_REFUSING = []


def refused_url():
    """An address on the loopback interface where nothing listens, so a
    client is refused at once."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    _REFUSING.append(s)
    return "http://127.0.0.1:%d/" % s.getsockname()[1]


class LocalTsa:
    """with LocalTsa(workdir, ca_cert, ca_key) as tsa: tsa.url ..."""

    def __init__(self, workdir, ca_cert, ca_key, name="Lantern Test Timestamps"):
        self.dir = tempfile.mkdtemp(prefix="tsa-", dir=workdir)
        self.cert = os.path.join(self.dir, "tsa.pem")
        self.key = os.path.join(self.dir, "tsa.key")
        ext = os.path.join(self.dir, "ext.cnf")
        with open(ext, "w") as f:
            f.write(TSA_EXTENSIONS)
        csr = os.path.join(self.dir, "tsa.csr")
        _run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key, "-out", csr, "-subj",
             "/CN=" + name, "-config", ext)
        _run("openssl", "x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-set_serial", "77",
             "-days", "30", "-extfile", ext, "-extensions", "tsa", "-out", self.cert)
        serial = os.path.join(self.dir, "serial")
        with open(serial, "w") as f:
            f.write("01\n")
        self.config = os.path.join(self.dir, "ts.cnf")
        with open(self.config, "w") as f:
            f.write(TS_CONFIG.format(serial=serial, cert=self.cert, chain=ca_cert, key=self.key))
        self.requests = 0
        self._lock = threading.Lock()
        self._server = None
        self._thread = None

    def _reply(self, query):
        with self._lock, tempfile.TemporaryDirectory(dir=self.dir) as t:
            q, r = os.path.join(t, "query"), os.path.join(t, "reply")
            with open(q, "wb") as f:
                f.write(query)
            _run("openssl", "ts", "-reply", "-config", self.config, "-queryfile", q, "-out", r)
            self.requests += 1
            with open(r, "rb") as f:
                return f.read()

    def __enter__(self):
        tsa = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                query = self.rfile.read(int(self.headers.get("Content-Length", "0")))
                try:
                    reply = tsa._reply(query)
                except RuntimeError:
                    self.send_response(500)
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(reply)))
                self.end_headers()
                self.wfile.write(reply)

            def log_message(self, *args):
                pass

        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self._server.server_address[1]
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._server.shutdown()
        self._server.server_close()
        self._thread.join(timeout=10)
