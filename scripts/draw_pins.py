#!/usr/bin/env python3
"""Draws the small marker pictures of the compatibility pages.

The pictures are kept in map/web/compat/mapfiles/; run this script again after
changing a shape or colour. Pure Python (zlib only): every pixel is sampled
4 x 4 times against the shapes below, so the edges come out smooth.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "map", "web", "compat", "mapfiles")
SS = 4  # samples per pixel and axis


def write_png(path, width, height, pixels):
    """pixels: list of rows, each a list of (r, g, b, a) tuples."""
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def render(width, height, shade):
    """shade(x, y) -> (r, g, b, a) with a in 0..1 or None; averaged per pixel."""
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            r = g = b = a = 0.0
            for sy in range(SS):
                for sx in range(SS):
                    c = shade(px + (sx + 0.5) / SS, py + (sy + 0.5) / SS)
                    if c is None:
                        continue
                    r += c[0] * c[3]
                    g += c[1] * c[3]
                    b += c[2] * c[3]
                    a += c[3]
            n = SS * SS
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        rows.append(row)
    return rows


def in_pin(x, y, cx, cy, radius, tip_y):
    """A round head with a point below it, the point ending at tip_y."""
    if (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2:
        return True
    if cy <= y <= tip_y:
        half = radius * (tip_y - y) / (tip_y - cy)
        return abs(x - cx) <= half
    return False


def pin(fill, edge):
    # 12 x 20: head centred at (6, 6), radius 5.2, point at the bottom middle.
    def shade(x, y):
        if not in_pin(x, y, 6, 6, 5.4, 19.8):
            return None
        if not in_pin(x, y, 6, 6, 4.3, 17.6):
            return edge + (1.0,)
        if (x - 4.6) ** 2 + (y - 4.4) ** 2 <= 1.6 ** 2:  # highlight
            return tuple(min(255, c + 90) for c in fill) + (1.0,)
        if (x - 6) ** 2 + (y - 6) ** 2 <= 1.5 ** 2:  # hole of the pin
            return edge + (1.0,)
        return fill + (1.0,)
    return render(12, 20, shade)


def pin_shadow():
    # 22 x 20: the pin's shape laid down to the right, half transparent.
    def shade(x, y):
        # undo the slant: the shadow leans right by 0.55 px per px of height
        ux = x - 0.55 * (19.8 - y) * 1.0
        uy = 19.8 - (19.8 - y) * 1.6
        if in_pin(ux + 0.5, uy, 6, 6, 5.4, 19.8):
            return (0, 0, 0, 0.35)
        return None
    return render(22, 20, shade)


def target():
    # 32 x 32: a round sign with a ring and a centre dot, centred on (16, 16).
    def shade(x, y):
        d = math.hypot(x - 16, y - 16)
        if d > 14.5:
            return None
        if d > 13:
            return (90, 20, 20, 1.0)
        if d > 9.5:
            return (226, 56, 46, 1.0)
        if d > 7:
            return (255, 255, 255, 1.0)
        if d > 3.5:
            return (226, 56, 46, 1.0)
        return (255, 255, 255, 1.0)
    return render(32, 32, shade)


def main():
    pins = {
        "mm_20_red.png": ((224, 40, 32), (110, 14, 10)),
        "mm_20_orange.png": ((245, 140, 20), (120, 60, 0)),
        "mm_20_blue.png": ((40, 100, 230), (10, 40, 120)),
    }
    for name, (fill, edge) in pins.items():
        write_png(os.path.join(OUT, name), 12, 20, pin(fill, edge))
    write_png(os.path.join(OUT, "mm_20_shadow.png"), 22, 20, pin_shadow())
    write_png(os.path.join(OUT, "kml", "pal3", "icon52.png"), 32, 32, target())


if __name__ == "__main__":
    main()
