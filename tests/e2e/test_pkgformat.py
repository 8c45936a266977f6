"""The tests' model of the package format (pkgformat.py) against the
builder, on the host: both read a built package alike (`dariza-pack list`
shows the same trailer, directory and digest record, and the record is the
digest of the blocks as the model finds them), the model puts the package
back together byte for byte from its blocks, and the archive it decodes
holds each file given to the builder at its slot."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Env, build_package, entry_bytes, resource_text, standard_entries  # noqa: E402
import pkgformat as fmt  # noqa: E402

FIELDS = {"PayloadOffset": "payload_offset", "PayloadSize": "payload_size", "UnpackedSize": "unpacked_size",
          "TextOffset": "text_offset", "TextLength": "text_length", "LibraryOffset": "library_offset",
          "LibrarySize": "library_size"}
SWITCHES = ((fmt.FLAG_AUTORUN, "/AUTORUN"), (fmt.FLAG_CORE, "/CORE"), (fmt.FLAG_SETTINGS, "/SETTINGS"))
# (case, build_package arguments, where the trailer is)
BUILDS = [
    ("a licence and the unsigned tail", dict(licence="Licence terms.\r\n"), "searched"),
    ("no licence and no tail", dict(unsigned_tail=False), "last"),
]


def listing(env, path):
    """dariza-pack list: (trailer offset, bytes after it, {field: value},
    [(slot, target, size, switches, offset)], the digest as a fmt.Digest)."""
    r = subprocess.run([env.pack, "list", path], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                       timeout=120)
    if r.returncode != 0:
        raise AssertionError(r.stdout + r.stderr)
    head = re.search(r"^trailer at offset (\d+), (\d+) bytes after it\b", r.stdout, re.M)
    fields = {m.group(1): int(m.group(2)) for m in re.finditer(r"^  (\w+)\s+(-?\d+)$", r.stdout, re.M)}
    rows = [(int(m.group(1)), m.group(2), int(m.group(3)), m.group(4), int(m.group(5)))
            for m in re.finditer(r"^(\d+)\s+(\S+)\s+(\d+)\s+(.+?)\s+(\d+)$", r.stdout, re.M)]
    digest = re.search(r"^digest: CRC-32 trailer 0x(\w{8}), payload 0x(\w{8}), library 0x(\w{8}), "
                       r"licence 0x(\w{8})$", r.stdout, re.M)
    if not digest:
        raise AssertionError("no digest line: " + r.stdout)
    return int(head.group(1)), int(head.group(2)), fields, rows, fmt.Digest(*(int(g, 16) for g in digest.groups()))


class ModelAgainstBuilder(unittest.TestCase):
    def test_the_model_reads_what_the_builder_wrote(self):
        env = Env()
        env.require(env.pack, env.setup_exe, env.resdll)
        entries = standard_entries(env)
        with tempfile.TemporaryDirectory() as tmp:
            for case, args, where in BUILDS:
                with self.subTest(case):
                    path = build_package(tmp, entries, resource_text(), **args)
                    with open(path, "rb") as f:
                        data = f.read()
                    at = len(data) - fmt.TRAILER_SIZE if where == "last" else None
                    pkg = fmt.Package.parse(data, at)
                    t = pkg.trailer

                    trailer_at, after, fields, rows, digest = listing(env, path)
                    self.assertEqual((trailer_at, after), (pkg.trailer_at, len(pkg.tail)))
                    self.assertEqual(fmt.digest_record(pkg.image), digest)
                    self.assertEqual(fmt.block_digest(pkg), digest)
                    self.assertEqual(fields, {name: getattr(t, field) for name, field in FIELDS.items()})
                    self.assertEqual(fmt.trailer_positions(data), [] if where == "last" else [pkg.trailer_at])

                    # The builder's layout, block for block, and nothing else.
                    self.assertEqual(fmt.assemble(pkg.image, pkg.payload, pkg.library, pkg.licence,
                                                  tail=len(pkg.tail)), data)
                    self.assertEqual(pkg.licence, args.get("licence", "").encode("cp1252"))
                    self.assertEqual(pkg.payload[0], fmt.LZMA_PROPERTIES)
                    self.assertEqual(pkg.stated_window(), fmt.BUILDER_DICTIONARY)

                    archive = pkg.archive()
                    slots = fmt.read_directory(archive)
                    self.assertEqual(len(archive), sum(s.size for s in slots) + fmt.DIRECTORY_SIZE)
                    self.assertEqual(fmt.archive([(s.name, archive[s.offset:s.offset + s.size], s.flags)
                                                  for s in slots]), archive)
                    self.assertEqual(
                        rows, [(i, s.name.decode("cp1252"), s.size,
                                " ".join(n for bit, n in SWITCHES if s.flags & bit) or "-", s.offset)
                               for i, s in enumerate(slots)])
                    self.assertEqual([(s.name.decode("cp1252"), archive[s.offset:s.offset + s.size]) for s in slots],
                                     [(e[0], entry_bytes(e)) for e in entries])
                    self.assertEqual(rows[6][3], "/AUTORUN /CORE")  # the table has switches to compare


if __name__ == "__main__":
    unittest.main()
