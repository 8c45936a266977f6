"""The package format as docs/PACKAGE-FORMAT.md describes it, read and
written here byte by byte, with none of the builder's code: the tests take
packages apart and put them together with it, so it is also a check on
the builder. Standard library only.

    pkg = Package.parse(data)        # the trailer where the installer looks
    pkg.trailer.unpacked_size, pkg.payload, pkg.library, pkg.licence
    pkg.archive()                    # the payload decoded
    read_directory(pkg.archive())    # its used slots
    assemble(pkg.image, pkg.payload, pkg.library, pkg.licence)  # back again
    digest_record(pkg.image), block_digest(pkg)  # the builder's digest, as recorded and as found
    without_digest(pkg, stub)        # the blocks behind an image with no record
"""

import collections
import lzma
import struct
import zlib

SIGNATURE = b"kaostras"
TRAILER_SIZE = 36
# The installer looks for its trailer only where 6,520 to 6,540 bytes follow
# it: the certificate table of a signed file, or the reserved zero tail.
TAIL_MIN, TAIL_MAX = 6520, 6540
UNSIGNED_TAIL = TAIL_MIN                    # what `build --unsigned-tail` appends
TRAILER_FROM_END = TAIL_MIN + TRAILER_SIZE  # the first place looked at: 6,556 bytes before the end

LZMA_HEADER_SIZE = 13
LZMA_PROPERTIES = 0x5A                      # lc 0, lp 0, pb 2: what the installer decodes with
BUILDER_DICTIONARY = 8 << 20                # the window a package as built states

SLOTS, SLOT_SIZE = 64, 72
DIRECTORY_SIZE = SLOTS * SLOT_SIZE          # 4,608 bytes after the files' data
NAME_AT, NAME_MAX, FLAGS_AT = 8, 64, 71     # a name is read up to its zero, at most 64 bytes
FLAG_AUTORUN, FLAG_CORE, FLAG_SETTINGS = 1, 2, 4

# The builder's digest of the blocks: a 28-byte record among the program
# image's resources (RT_RCDATA "DARIZADIGEST"): "DZDG", version 1, the
# CRC-32s of trailer, payload, library and licence, the CRC-32 of the 24
# bytes before it.
DIGEST_MAGIC, DIGEST_VERSION, DIGEST_RECORD_SIZE = b"DZDG", 1, 28


class Trailer(collections.namedtuple("Trailer", "payload_offset payload_size unpacked_size text_offset "
                                                "text_length library_offset library_size signature")):
    """The 36-byte trailer: seven signed 32-bit little-endian fields, then
    the eight letters of the signature."""

    FORMAT = "<7i8s"

    @classmethod
    def unpack_from(cls, data, at):
        return cls(*struct.unpack_from(cls.FORMAT, data, at))

    def pack(self):
        return struct.pack(self.FORMAT, *self)


def trailer_positions(data):
    """Every place among the installer's 21 (6,556 to 6,576 bytes before the
    end) whose signature field reads "kaostras", nearest the end first."""
    found = []
    for tail in range(TAIL_MIN, TAIL_MAX + 1):
        at = len(data) - TRAILER_SIZE - tail
        if at >= 0 and data[at + 28:at + 36] == SIGNATURE:
            found.append(at)
    return found


class FormatError(Exception):
    pass


class Package:
    """An installer taken apart along its trailer. `image` is everything
    before the payload block; `payload`, `library` and `licence` are the
    blocks the trailer names (a count of 0 or less: empty); `tail` is what
    follows the trailer."""

    def __init__(self, data, trailer_at):
        self.data, self.trailer_at = data, trailer_at
        self.trailer = t = Trailer.unpack_from(data, trailer_at)
        self.image = data[:t.payload_offset]
        self.payload = data[t.payload_offset:t.payload_offset + t.payload_size]
        self.library = data[t.library_offset:t.library_offset + t.library_size] if t.library_size > 0 else b""
        self.licence = data[t.text_offset:t.text_offset + t.text_length] if t.text_length > 0 else b""
        self.tail = data[trailer_at + TRAILER_SIZE:]

    @classmethod
    def parse(cls, data, trailer_at=None):
        """The package with its trailer where the installer finds it, or at
        `trailer_at` (for one built without a tail: len(data) - 36)."""
        if trailer_at is None:
            found = trailer_positions(data)
            if not found:
                raise FormatError("no trailer where the installer looks")
            trailer_at = found[0]
        if data[trailer_at + 28:trailer_at + 36] != SIGNATURE:
            raise FormatError("no signature at %d" % trailer_at)
        return cls(data, trailer_at)

    @classmethod
    def read(cls, path, trailer_at=None):
        with open(path, "rb") as f:
            return cls.parse(f.read(), trailer_at)

    def stated_window(self):
        """The dictionary size the payload's LZMA header states."""
        return struct.unpack_from("<I", self.payload, 1)[0]

    def archive(self):
        """The payload decoded as the installer decodes it (lc 0, lp 0, pb 2,
        whatever the header's properties, and `UnpackedSize` bytes whatever
        its size field), with one buffer of the whole archive as window."""
        size = self.trailer.unpacked_size
        return decode_lzma(self.payload[LZMA_HEADER_SIZE:], size)

    def with_field(self, name, value):
        """The file's bytes with one trailer field (a Trailer field name)
        rewritten in place."""
        t = self.trailer._replace(**{name: value})
        return self.data[:self.trailer_at] + t.pack() + self.data[self.trailer_at + TRAILER_SIZE:]


def decode_lzma(stream, size):
    """Exactly `size` bytes decoded from a raw LZMA stream with lc 0, lp 0,
    pb 2; FormatError when the stream breaks or ends before."""
    filters = [dict(id=lzma.FILTER_LZMA1, lc=0, lp=0, pb=2, dict_size=max(size, 4096))]
    try:
        out = lzma.LZMADecompressor(format=lzma.FORMAT_RAW, filters=filters).decompress(stream, max_length=size)
    except lzma.LZMAError as e:
        raise FormatError("the payload does not decode: %s" % e)
    if len(out) != size:
        raise FormatError("the payload decodes to %d bytes, not %d" % (len(out), size))
    return out


def lzma_block(archive, dict_size=BUILDER_DICTIONARY, stated_window=None, lc=0, lp=0, pb=2):
    """A payload block: the 13-byte header (properties byte, the window it
    states, by default the one encoded with, and the archive's size), then
    the raw LZMA stream of `archive`."""
    stream = lzma.compress(archive, format=lzma.FORMAT_RAW,
                           filters=[dict(id=lzma.FILTER_LZMA1, lc=lc, lp=lp, pb=pb, dict_size=dict_size)])
    window = dict_size if stated_window is None else stated_window
    return bytes([(pb * 5 + lp) * 9 + lc]) + struct.pack("<IQ", window, len(archive)) + stream


def assemble(image, payload, library, licence=b"", tail=UNSIGNED_TAIL, signature=SIGNATURE, unpacked=None,
             **fields):
    """An installer in the builder's order: image, payload block, library,
    licence text, trailer, `tail` zero bytes. Every trailer field follows
    the blocks (`unpacked` from the payload header's size field) unless it
    is given by name (a Trailer field name)."""
    if unpacked is None:
        unpacked = struct.unpack_from("<q", payload, 5)[0]
    library_offset = len(image) + len(payload)
    text_offset = library_offset + len(library)
    t = Trailer(len(image), len(payload), unpacked, text_offset if licence else 0, len(licence),
                library_offset, len(library), signature)._replace(**fields)
    return bytes(image) + payload + library + licence + t.pack() + bytes(tail)


Digest = collections.namedtuple("Digest", "trailer payload library licence")


def block_digest(pkg):
    """The CRC-32 (zlib's) of each block of `pkg` as it is."""
    trailer = pkg.data[pkg.trailer_at:pkg.trailer_at + TRAILER_SIZE]
    return Digest(*(zlib.crc32(b) for b in (trailer, pkg.payload, pkg.library, pkg.licence)))


def digest_record(image):
    """The digest the builder recorded in a program image, or None for an
    image without one (the stub as linked, an older builder's package). The
    record is found by its content: the magic and version, and its own
    CRC-32 over the bytes before it; FormatError for more than one."""
    found = []
    at = image.find(DIGEST_MAGIC)
    while at >= 0:
        record = image[at:at + DIGEST_RECORD_SIZE]
        if len(record) == DIGEST_RECORD_SIZE:
            version, *crcs, own = struct.unpack_from("<6I", record, 4)
            if version == DIGEST_VERSION and own == zlib.crc32(record[:24]):
                found.append(Digest(*crcs))
        at = image.find(DIGEST_MAGIC, at + 1)
    if len(found) > 1:
        raise FormatError("%d digest records in the program image" % len(found))
    return found[0] if found else None


def without_digest(pkg, image):
    """`pkg`'s blocks and trailer fields behind `image`, a program image
    that carries no digest record (the stub as linked): a package as an
    older builder or another assembler writes it, whose blocks the installer
    does not check against a digest, so that one fault put into it is met
    where the installer would meet it without one."""
    if digest_record(image) is not None:
        raise FormatError("the image carries a digest record")
    data = assemble(image, pkg.payload, pkg.library, pkg.licence, tail=len(pkg.tail),
                    unpacked=pkg.trailer.unpacked_size)
    return Package.parse(data, len(data) - len(pkg.tail) - TRAILER_SIZE)


Slot = collections.namedtuple("Slot", "offset size name flags")


def directory(slots):
    """The 4,608-byte directory of `slots`, each (offset, size, name bytes,
    flags); the name is written as it is (up to 64 bytes), the flags byte
    only when not 0, every unused byte is zero."""
    out = bytearray(DIRECTORY_SIZE)
    for i, (offset, size, name, flags) in enumerate(slots):
        at = i * SLOT_SIZE
        struct.pack_into("<ii", out, at, offset, size)
        out[at + NAME_AT:at + NAME_AT + len(name)] = name
        if flags:
            out[at + FLAGS_AT] = flags
    return bytes(out)


def archive(files):
    """The payload archive of `files`, each (name bytes, data, flags): the
    data back to back in slot order, then the directory."""
    data, slots = b"", []
    for name, body, flags in files:
        slots.append((len(data), len(body), name, flags))
        data += body
    return data + directory(slots)


def read_directory(archive):
    """The used slots of an archive's directory, up to the first empty name:
    Slot(offset, size, name bytes, flags)."""
    d = archive[-DIRECTORY_SIZE:]
    out = []
    for i in range(SLOTS):
        at = i * SLOT_SIZE
        name = d[at + NAME_AT:at + NAME_AT + NAME_MAX].split(b"\0", 1)[0]
        if not name:
            break
        offset, size = struct.unpack_from("<ii", d, at)
        out.append(Slot(offset, size, name, d[at + FLAGS_AT]))
    return out
