#!/usr/bin/env python3
"""Draws the demo product's two wizard pictures, deterministically:
setup1.bmp (164 x 314, 4 bits per pixel: the welcome and completion page
banner) and setup2.bmp (64 x 64, 24 bits per pixel: the header icon).
Run it after changing the drawing; the .bmp files are committed."""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# 16-colour palette (B, G, R): dusk sky to night blue, lantern glow, frame.
PALETTE = [
    (0x40, 0x1c, 0x10), (0x58, 0x28, 0x16), (0x70, 0x36, 0x1e), (0x88, 0x46, 0x28),
    (0x9e, 0x58, 0x34), (0xb2, 0x6c, 0x44), (0xc4, 0x82, 0x58), (0xd4, 0x9a, 0x70),
    (0x20, 0x20, 0x20), (0x40, 0x40, 0x48), (0x30, 0x90, 0xe8), (0x40, 0xb8, 0xf8),
    (0x80, 0xe0, 0xff), (0xc8, 0xf4, 0xff), (0xff, 0xff, 0xff), (0x10, 0x60, 0xa0),
]


def bmp_header(width, height, bpp, image_size, palette_entries):
    offset = 14 + 40 + 4 * palette_entries
    file_header = struct.pack("<2sIHHI", b"BM", offset + image_size, 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bpp, 0, image_size, 3780, 3780, palette_entries, 0)
    return file_header + info


def lantern(x, y, cx, top, scale):
    """Colour role of a point of the lantern drawing: None (outside),
    "frame", "glass" with a brightness 0..1, or "glow" 0..1 around it."""
    dx, dy = (x - cx) / scale, (y - top) / scale
    if -0.6 <= dx <= 0.6 and 0 <= dy <= 0.35:           # cap
        return ("frame", 0)
    if -0.15 <= dx <= 0.15 and -0.35 <= dy < 0:          # handle
        return ("frame", 0)
    if 0.35 < dy <= 1.85:
        half = 0.85 - 0.1 * abs(dy - 1.1)
        if abs(dx) <= half:
            if abs(dx) > half - 0.12 or abs(dy - 1.1) < 0.04:
                return ("frame", 0)
            r = math.hypot(dx, (dy - 1.1) * 0.8)
            return ("glass", max(0.0, 1.0 - r))
    if 1.85 < dy <= 2.1 and abs(dx) <= 0.7:              # base
        return ("frame", 0)
    r = math.hypot(dx, (dy - 1.1) * 0.7)
    if r < 2.4:
        return ("glow", max(0.0, 1.0 - r / 2.4))
    return None


def setup1():
    w, h = 164, 314
    rows = []
    for y in range(h - 1, -1, -1):                        # bottom-up rows
        row = []
        for x in range(w):
            sky = min(7, int(8 * y / h))                   # lighter towards the bottom
            role = lantern(x, y, 82, 86, 40)
            if role is None:
                c = sky
            elif role[0] == "frame":
                c = 8 if (x + y) % 7 else 9
            elif role[0] == "glass":
                c = 14 if role[1] > 0.8 else 13 if role[1] > 0.55 else 12 if role[1] > 0.3 else 11
            else:
                c = 10 if role[1] > 0.75 else 15 if role[1] > 0.6 else sky
            if y < 60 and role is None and (x * 7 + y * 13) % 97 == 0:  # a few stars near the top
                c = 14
            row.append(c)
        packed = bytes((row[i] << 4) | row[i + 1] for i in range(0, w, 2))
        packed += bytes((-len(packed)) % 4)
        rows.append(packed)
    pixels = b"".join(rows)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for b, g, r in PALETTE)
    return bmp_header(w, h, 4, len(pixels), 16) + palette + pixels


def setup2():
    w = h = 64
    rows = []
    for y in range(h - 1, -1, -1):
        row = bytearray()
        for x in range(w):
            role = lantern(x, y, 32, 10, 20)
            if role is None:
                bgr = (0xff, 0xff, 0xff)
            elif role[0] == "frame":
                bgr = (0x30, 0x30, 0x38)
            elif role[0] == "glass":
                t = role[1]
                bgr = (int(0x40 + 0xa0 * t), int(0xb0 + 0x4f * t), 0xff)
            else:
                t = role[1]
                bgr = (int(0xff - 0x90 * t), int(0xff - 0x30 * t), 0xff)
            row += bytes(bgr)
        row += bytes((-len(row)) % 4)
        rows.append(bytes(row))
    pixels = b"".join(rows)
    return bmp_header(w, h, 24, len(pixels), 0) + pixels


def main():
    for name, data in (("setup1.bmp", setup1()), ("setup2.bmp", setup2())):
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
