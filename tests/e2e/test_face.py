"""The installer's face: the icon and version information that
`dariza-pack build --icon/--version-info` writes into the stub. Readers that
are not ours agree with what was asked for: wrestool (icoutils) on the host,
and under Wine GetFileVersionInfoA / VerQueryValueA and the shell's icon
extraction. A signed installer with a face still verifies, keeps its trailer
in the reader's window and installs exactly as the same package without one;
two builds are byte-identical."""

import importlib.util
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from buildenv import require_tools  # noqa: E402
from harness import Env, Prefix, build_package, resource_text, standard_entries  # noqa: E402
from pkgformat import TAIL_MAX, TAIL_MIN  # noqa: E402
from test_signed import installed_state, security_directory, tail_after_trailer, tool  # noqa: E402

FIELDS = {
    "ProductName": "Lantern Guard Parental Filter",
    "ProductVersion": "4.2.0.1234",
    "FileVersion": "4.2.0.1234 (build 77)",
    "CompanyName": "Lantern Works",
    "FileDescription": "Lantern Guard Setup",
    "LegalCopyright": "Copyright \u00a9 2024 Lantern Works",
    "OriginalFilename": "LanternGuardSetup.exe",
}
# One solid colour a size, so the image the shell picks shows in its pixels.
COLOURS = {16: (200, 30, 30), 32: (30, 170, 60), 48: (40, 60, 210), 256: (230, 200, 20)}


def load_icon_script(env):
    path = os.path.join(env.src, "src", "startup", "draw_setup_icon.py")
    spec = importlib.util.spec_from_file_location("draw_setup_icon", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def ico_images(data):
    """(width, height, bit count, image bytes) of each image of an .ico."""
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1, kind
    images = []
    for i in range(count):
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((w or 256, h or 256, bits, data[offset:offset + size]))
    return images


def centre_colour(image_bytes, size):
    """The centre pixel of a 32-bit icon bitmap as "rrggbb" (rows bottom-up)."""
    header = struct.unpack_from("<I", image_bytes, 0)[0]
    row = size - 1 - size // 2
    b, g, r = image_bytes[header + 4 * (row * size + size // 2):][:3]
    return "%02x%02x%02x" % (r, g, b)


def setUpModule():
    global ENV, WORK, ICON, ICON_BYTES, ENTRIES, FACE_ARGS, DRAW
    ENV = Env()
    ENV.require(ENV.setup_exe, ENV.pack, ENV.resdll, os.path.join(ENV.doubles, "faceprobe.exe"))
    require_tools("wrestool", "osslsigncode", "openssl")
    WORK = tempfile.mkdtemp(prefix="face-", dir=ENV.build)
    DRAW = load_icon_script(ENV)
    images = []
    for size, colour in COLOURS.items():
        rows = [[colour + (255,)] * size for _ in range(size)]
        data = DRAW.png_image(rows) if size == 256 else DRAW.dib_image(rows)
        images.append((size, size, 32, data))
    ICON_BYTES = DRAW.encode_ico(images)
    ICON = os.path.join(WORK, "product.ico")
    with open(ICON, "wb") as f:
        f.write(ICON_BYTES)
    ENTRIES = standard_entries(ENV)
    FACE_ARGS = ["--icon", ICON]
    for key, value in FIELDS.items():
        FACE_ARGS += ["--version-info", "%s=%s" % (key, value)]


def tearDownModule():
    shutil.rmtree(WORK, ignore_errors=True)


def build(name, face=True, **kw):
    return build_package(WORK, ENTRIES, resource_text(), extra_args=FACE_ARGS if face else (),
                         output=os.path.join(WORK, name), **kw)


def wrestool(*args):
    r = subprocess.run(["wrestool"] + list(args), stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
    if r.returncode != 0:
        raise AssertionError("wrestool %s failed: %s" % (" ".join(args), r.stderr.decode(errors="replace")))
    return r.stdout


def probe_fields(p, cmd, path):
    r = p.run(ENV.double("faceprobe.exe"), [cmd, p.host_to_win(path)], timeout=120)
    lines = [l for l in r.out.replace("\r\n", "\n").split("\n") if l]
    if r.rc != 0 or not lines or lines[0] != "ok":
        raise AssertionError("faceprobe %s: %r" % (cmd, r))
    return dict(l.split("=", 1) for l in lines[1:])


class HostReaders(unittest.TestCase):
    def test_wrestool_lists_and_extracts_what_was_asked_for(self):
        installer = build("hosted.exe")
        listing = wrestool("-l", installer).decode()
        for kind in ("--type=3 ", "--type=14 ", "--type=16 ", "--type=24 "):
            self.assertIn(kind, listing)
        extracted = wrestool("-x", "--type=14", installer)
        self.assertEqual(ico_images(extracted), ico_images(ICON_BYTES))
        version = wrestool("-x", "--raw", "--type=16", installer)
        for key, value in FIELDS.items():
            self.assertIn((key + "\0").encode("utf-16-le"), version, key)
            self.assertIn((value + "\0").encode("utf-16-le"), version, key)
        # The manifest is the stub's, byte for byte.
        self.assertEqual(wrestool("-x", "--raw", "--type=24", installer),
                         wrestool("-x", "--raw", "--type=24", ENV.setup_exe))

    def test_list_shows_the_face_and_verify_accepts_it(self):
        installer = build("listed.exe")
        rc, text = tool(ENV.pack, "list", installer)
        self.assertEqual(rc, 0, text)
        self.assertIn("icon: 16x16 32-bit, 32x32 32-bit, 48x48 32-bit, 256x256 32-bit PNG\n", text)
        self.assertIn("version: product 4.2.0.1234, file 4.2.0.1234\n", text)
        for key, value in FIELDS.items():
            self.assertRegex(text, r"\n  %s +%s\n" % (key, value.replace("(", r"\(").replace(")", r"\)")))
        rc, text = tool(ENV.pack, "verify", installer)
        self.assertEqual(rc, 0, text)
        self.assertTrue(text.endswith("OK\n"), text)

    def test_two_builds_are_identical_and_the_project_file_gives_the_same(self):
        first, second = build("first.exe"), build("second.exe")
        with open(first, "rb") as f:
            one = f.read()
        with open(second, "rb") as f:
            self.assertEqual(one, f.read())
        # The same face from a project file: the keys "icon" and "version-info".
        pkg = os.path.dirname(build_package(WORK, ENTRIES, resource_text()))
        project = os.path.join(pkg, "face.project")
        lines = ["stub = " + ENV.setup_exe, "files = files.lst", "resource-text = resource.txt",
                 "reference-library = " + ENV.resdll, "unsigned-tail = yes", "icon = " + ICON,
                 "output = " + os.path.join(WORK, "project.exe")]
        lines += ["version-info = %s = %s" % kv for kv in FIELDS.items()]
        with open(project, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        rc, text = tool(ENV.pack, "build", "--project", project)
        self.assertEqual(rc, 0, text)
        with open(os.path.join(WORK, "project.exe"), "rb") as f:
            self.assertEqual(one, f.read())


class UnderWine(unittest.TestCase):
    def test_windows_reads_every_field_and_the_icon(self):
        installer = build("wine.exe")
        plain = build("plain.exe", face=False)
        with Prefix(arch=32) as p:
            got = probe_fields(p, "version", installer)
            self.assertEqual(got["signature"], "feef04bd")
            self.assertEqual(got["file_version"], "4.2.0.1234")
            self.assertEqual(got["product_version"], "4.2.0.1234")
            for key, value in FIELDS.items():
                self.assertEqual(got.get("string." + key), value, key)
            icon = probe_fields(p, "icon", installer)
            self.assertEqual(icon["groups"], "1")
            self.assertEqual((icon["large_size"], icon["small_size"]), ("32x32", "16x16"))
            self.assertEqual(icon["large_centre"], "%02x%02x%02x" % COLOURS[32])
            # (This Wine scales the small one from the large image, so only
            # its size is compared.) Loaded at each size, the group gives
            # each image: the group's directory is what Windows chooses by.
            for size, colour in COLOURS.items():
                self.assertEqual(icon.get("load%d_size" % size), "%dx%d" % (size, size), size)
                self.assertEqual(icon.get("load%d_centre" % size), "%02x%02x%02x" % colour, size)

            # Without the options the stub's own face shows: its neutral
            # version and its default icon.
            got = probe_fields(p, "version", plain)
            self.assertEqual((got["string.ProductName"], got["product_version"]), ("Setup", "1.0.0.0"))
            self.assertNotIn("string.CompanyName", got)
            with open(os.path.join(ENV.src, "src", "startup", "setup.ico"), "rb") as f:
                default = {w: data for w, _, _, data in ico_images(f.read())}
            icon = probe_fields(p, "icon", plain)
            self.assertEqual(icon["large_centre"], centre_colour(default[32], 32))

    def test_signed_installer_verifies_fits_and_installs_like_its_plain_twin(self):
        cert, key = os.path.join(WORK, "cert.pem"), os.path.join(WORK, "key.pem")
        rc, out = tool("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                       "-subj", "/CN=Lantern Works test signing", "-days", "30")
        self.assertEqual(rc, 0, out)
        signed = build_package(WORK, ENTRIES, resource_text(), unsigned_tail=False,
                               extra_args=FACE_ARGS + ["--sign-cert", cert, "--sign-key", key, "--sign-ca", cert],
                               output=os.path.join(WORK, "signed.exe"))
        rc, text = tool("osslsigncode", "verify", "-in", signed, "-CAfile", cert)
        self.assertEqual(rc, 0, text)
        with open(signed, "rb") as f:
            tails = tail_after_trailer(f.read())
        self.assertEqual(len(tails), 1, tails)
        self.assertTrue(TAIL_MIN <= tails[0] <= TAIL_MAX, tails)
        rc, text = tool(ENV.pack, "verify", signed)
        self.assertEqual(rc, 0, text)

        twin = build("twin.exe", face=False)
        states = []
        for installer in (signed, twin):
            with Prefix(arch=32) as p:
                if installer == signed:
                    self.assertEqual(probe_fields(p, "version", signed)["string.ProductName"],
                                     FIELDS["ProductName"])
                r = p.run(installer, "-s -f2C:\\result.ini", timeout=300)
                self.assertFalse(r.crashed, r)
                self.assertEqual(r.rc, 0, r)
                self.assertTrue(p.settle())
                states.append(installed_state(p))
        self.assertEqual(states[0]["result"], b"[ResponseResult]\r\nResultCode=0\r\n")
        for part in ("files", "result", "commands", "events", "ziziv"):
            self.assertEqual(states[0][part], states[1][part], part)
        # The signed build signed the library too: the working folder's copy
        # is the twin's, but for the checksum and the security entry, then the
        # signer's zero padding and the certificate table that ends the file.
        signed_lib, plain_lib = states[0]["library"], states[1]["library"]
        checksum, entry, table, size = security_directory(signed_lib)
        self.assertEqual(table + size, len(signed_lib))
        self.assertEqual(security_directory(plain_lib)[3], 0)
        for lo, hi in ((0, checksum), (checksum + 4, entry), (entry + 8, len(plain_lib))):
            self.assertEqual(signed_lib[lo:hi], plain_lib[lo:hi], (lo, hi))
        self.assertEqual(signed_lib[len(plain_lib):table], bytes(table - len(plain_lib)))
        self.assertLess(table - len(plain_lib), 8)


if __name__ == "__main__":
    unittest.main(verbosity=2)
