#!/usr/bin/python3
"""Draws the application icon (a deep-blue rounded square with a white sheet of vellum and a pen
nib across its lower corner) at the hicolor sizes, and writes the same picture as SVG.

Run with Debian's python3 from this folder; the PNGs are committed, so the build never runs it."""
import math
import os
import struct
import zlib

BLUE = (0x2B, 0x59, 0xC3)
WHITE = (255, 255, 255)
SIZES = [16, 24, 32, 48, 64, 128, 256]


def rounded_square(x, y):
    r, lo, hi = 0.18, 0.04, 0.96
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and lo <= x <= hi and lo <= y <= hi


def sheet(x, y):
    # A page with its top-right corner folded over.
    if not (0.27 <= x <= 0.69 and 0.20 <= y <= 0.80):
        return False
    return (x - 0.57) - (y - 0.20) <= 0.0 or x < 0.57


def fold(x, y):
    return 0.57 <= x <= 0.69 and 0.20 <= y <= 0.32 and (x - 0.57) >= (y - 0.20)


def nib(x, y, grow=0.0):
    # A nib lying across the sheet's lower-right corner, its point towards the page.
    angle = math.radians(-135)
    u = (x - 0.70) * math.cos(angle) + (y - 0.75) * math.sin(angle)
    v = -(x - 0.70) * math.sin(angle) + (y - 0.75) * math.cos(angle)
    length = 0.22 + grow
    if u < -length or u > length:
        return None
    half = 0.095 * (length - u) / (2 * length) + grow
    if abs(v) > half:
        return None
    if grow == 0.0:
        slit = abs(v) < 0.011 and u > -0.03
        hole = (u + 0.03) ** 2 + v ** 2 < 0.026 ** 2
        if slit or hole:
            return "slit"
    return "body"


def colour(x, y):
    if not rounded_square(x, y):
        return None
    n = nib(x, y)
    if n == "body":
        return WHITE
    if n == "slit" or nib(x, y, 0.02):
        return BLUE
    if fold(x, y):
        return (0xC9, 0xD6, 0xF2)
    if sheet(x, y):
        # a margin line of blue on the page
        return WHITE
    return BLUE


def render(size):
    samples = 4
    rows = []
    for py in range(size):
        row = bytearray([0])
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    c = colour((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c is not None:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 255
            n = samples * samples
            alpha = acc[3] // n
            if alpha:
                covered = acc[3] // 255
                row += bytes([acc[0] // covered, acc[1] // covered, acc[2] // covered, alpha])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    raw = b"".join(rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


SVG = """<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 256 256">
  <rect x="10" y="10" width="236" height="236" rx="46" fill="#2B59C3"/>
  <path d="M69 51 H146 L177 82 V205 H69 Z" fill="#FFFFFF"/>
  <path d="M146 51 V82 H177 Z" fill="#C9D6F2"/>
  <g transform="translate(179 192) rotate(-135)">
    <path d="M-61 -29 L61 0 L-61 29 Z" fill="#FFFFFF" stroke="#2B59C3" stroke-width="10" paint-order="stroke"/>
    <rect x="-8" y="-3" width="69" height="6" fill="#2B59C3"/>
    <circle cx="-8" cy="0" r="6.7" fill="#2B59C3"/>
  </g>
</svg>
"""

if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    for size in SIZES:
        folder = os.path.join(here, "hicolor", f"{size}x{size}", "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "com.vellumcraft.desktop.png"), "wb") as out:
            out.write(render(size))
    folder = os.path.join(here, "hicolor", "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "com.vellumcraft.desktop.svg"), "w") as out:
        out.write(SVG)
