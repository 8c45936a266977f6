#!/usr/bin/env python3
"""Draws the installer's default icon, a blue shield with a white arrow
pointing down, and writes it as setup.ico beside this script (or to the
path given). Only the standard library is used, and nothing in the output
depends on the machine or the time: running it again gives the same file
for the same zlib.

Sizes 16 and 32 are 32-bit images with an alpha channel and an AND mask
(readable by every Windows the installer runs on); 256 is a PNG image, as
the shell expects for its large views. There is no 48: the stub carries the
icon uncompressed in every package, and a 32-bit 48-pixel image costs 9.6 KB
of it; Windows from Vista on draws 48 pixels from the PNG, and XP from the
32-pixel image.

    python3 src/startup/draw_setup_icon.py [OUTPUT.ico]
"""

import os
import struct
import sys
import zlib

SIZES = (16, 32, 256)
SUPERSAMPLE = 4  # samples per pixel along each axis, for smooth edges


# -- the drawing, in unit coordinates (0..1, y pointing down) ---------------

def _in_shield(x, y, margin=0.0):
    """The shield: straight sides that curve to a point at the bottom, and a
    top edge rising a little towards the middle; `margin` shrinks it."""
    w = 0.36 - margin
    u = (x - 0.5) / w
    if abs(u) > 1 or y < 0.12 + margin - 0.04 * (1 - u * u):
        return False
    if y < 0.48:
        return True
    t = (y - 0.48) / (0.46 - 1.6 * margin)
    return t < 1 and abs(x - 0.5) <= w * (1 - t ** 1.7)


def _in_arrow(x, y):
    if abs(x - 0.5) <= 0.075 and 0.24 <= y <= 0.56:
        return True
    return 0.46 <= y <= 0.76 and abs(x - 0.5) <= 0.21 * (0.76 - y) / 0.30


def _colour(x, y):
    """Straight RGBA of one sample."""
    if not _in_shield(x, y):
        return (0, 0, 0, 0)
    if _in_arrow(x, y):
        return (255, 255, 255, 255)
    if not _in_shield(x, y, margin=0.045):
        return (14, 53, 112, 255)  # the rim
    t = max(0.0, min(1.0, (y - 0.1) / 0.8))
    return (round(43 + (20 - 43) * t), round(123 + (74 - 123) * t), round(216 + (156 - 216) * t), 255)


def draw(size):
    """Rows of straight RGBA pixels, top row first."""
    rows = []
    n = SUPERSAMPLE
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(n):
                for sx in range(n):
                    x = (px + (sx + 0.5) / n) / size
                    y = (py + (sy + 0.5) / n) / size
                    cr, cg, cb, ca = _colour(x, y)
                    r += cr * ca
                    g += cg * ca
                    b += cb * ca
                    a += ca
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a), round(a / (n * n))))
        rows.append(row)
    return rows


# -- the .ico encoding -------------------------------------------------------

def dib_image(rows):
    """A 32-bit icon image: BITMAPINFOHEADER (height doubled for the mask),
    BGRA rows bottom-up, then the AND mask (set where the pixel is mostly
    transparent), rows padded to 4 bytes."""
    h = len(rows)
    w = len(rows[0])
    mask_stride = (w + 31) // 32 * 4
    xor = bytearray()
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (r, g, b, a) in enumerate(row):
            xor += bytes((b, g, r, a))
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def png_image(rows):
    """An 8-bit RGBA PNG with no ancillary chunks (no time, no text)."""
    h = len(rows)
    w = len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for px in row:
            raw += bytes(px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def encode_ico(images):
    """images: (width, height, bit count, image bytes) in file order."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for w, h, bits, data in images:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, bits, len(data), offset)
        offset += len(data)
        body += data
    return out + body


def setup_icon():
    images = []
    for size in SIZES:
        rows = draw(size)
        data = png_image(rows) if size >= 256 else dib_image(rows)
        images.append((size, size, 32, data))
    return encode_ico(images)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "setup.ico")
    with open(out, "wb") as f:
        f.write(setup_icon())


if __name__ == "__main__":
    main()
