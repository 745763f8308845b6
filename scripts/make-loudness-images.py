#!/usr/bin/env python3
"""Writes the loudness meter's button images and corner badge to resources/loudness/.

PNG (plain zlib, no imaging library): the strip section's reset and loudness-switch pairs (228 x 60),
its platform drop-down pair (60 x 60) and the window's power button (52 x 25, grey and orange);
SVG: the window's 512 x 512 corner badge. The files are committed; run this again only to change
the artwork.
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "loudness")
SS = 4  # supersampling per axis

GREY = (0x8a, 0x93, 0x9c)
ORANGE = (0xfb, 0xa7, 0x06)
TILE = (0x2b, 0x31, 0x38)
TILE_DOWN = (0x39, 0x3c, 0x41)
EDGE = (0x4a, 0x52, 0x5c)


def write_png(path, width, height, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def render(width, height, layers):
    """layers: list of (inside(x, y) -> bool, rgb), painted in order, antialiased by supersampling."""
    pixels = [0] * (width * height * 4)
    for py in range(height):
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    x, y = px + (sx + 0.5) / SS, py + (sy + 0.5) / SS
                    colour = None
                    for inside, rgb in layers:
                        if inside(x, y):
                            colour = rgb
                    if colour is not None:
                        acc[0] += colour[0]
                        acc[1] += colour[1]
                        acc[2] += colour[2]
                        acc[3] += 1
            n = SS * SS
            i = (py * width + px) * 4
            if acc[3] > 0:
                pixels[i:i + 4] = [round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(255 * acc[3] / n)]
    return pixels


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def ring(cx, cy, r_out, r_in, gap_from=None, gap_to=None):
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if d > r_out or d < r_in:
            return False
        if gap_from is None:
            return True
        a = math.degrees(math.atan2(-(y - cy), x - cx)) % 360
        return not (gap_from <= a <= gap_to)
    return inside


def polygon(points):
    def inside(x, y):
        result = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                result = not result
            j = i
        return result
    return inside


def tile(width, height, down):
    return [(rounded_rect(0.5, 0.5, width - 0.5, height - 0.5, 10), EDGE),
            (rounded_rect(3, 3, width - 3, height - 3, 8), TILE_DOWN if down else TILE)]


def reset_layers(down):
    colour = ORANGE if down else GREY
    cx, cy = 114, 30
    # A circular arrow: a ring open at the upper right and an arrow head closing it.
    return tile(228, 60, down) + [(ring(cx, cy, 19, 13, 20, 80), colour),
                                  (polygon([(cx + 8, cy - 25), (cx + 22, cy - 15), (cx + 6, cy - 8)]), colour)]


def enable_layers(down):
    colour = ORANGE if down else GREY
    # Five meter bars rising left to right.
    layers = tile(228, 60, down)
    for i, h in enumerate((10, 16, 22, 28, 34)):
        x = 84 + i * 13
        layers.append((rounded_rect(x, 47 - h, x + 8, 47, 2), colour))
    return layers


def dropdown_layers(down):
    colour = ORANGE if down else GREY
    return tile(60, 60, down) + [(polygon([(16, 22), (44, 22), (30, 40)]), colour)]


def power_layers(on):
    colour = ORANGE if on else GREY
    cx, cy = 26, 13.5
    return [(ring(cx, cy, 9.5, 7, 55, 125), colour), (rounded_rect(cx - 1.3, 2, cx + 1.3, 13, 1.2), colour)]


BADGE = """<svg xmlns="http://www.w3.org/2000/svg" width="512" height="512" viewBox="0 0 512 512">
  <rect x="0" y="0" width="512" height="512" fill="#ED1C24"/>
  <circle cx="151.2" cy="258.8" r="88.7" fill="#FFFFFF"/>
  <ellipse cx="296.9" cy="254.3" rx="44.2" ry="146.2" fill="#FFFFFF"/>
  <ellipse cx="390.6" cy="256" rx="34" ry="177.6" fill="#FFFFFF"/>
</svg>
"""


def main():
    os.makedirs(OUT, exist_ok=True)
    for down, suffix in ((False, "normal"), (True, "pressed")):
        write_png(os.path.join(OUT, "lufs_reset_%s.png" % suffix), 228, 60, render(228, 60, reset_layers(down)))
        write_png(os.path.join(OUT, "lufs_enable_%s.png" % suffix), 228, 60, render(228, 60, enable_layers(down)))
        write_png(os.path.join(OUT, "lufs_dropdown_%s.png" % suffix), 60, 60, render(60, 60, dropdown_layers(down)))
    write_png(os.path.join(OUT, "lufs_power_off.png"), 52, 25, render(52, 25, power_layers(False)))
    write_png(os.path.join(OUT, "lufs_power_on.png"), 52, 25, render(52, 25, power_layers(True)))
    with open(os.path.join(OUT, "lufs_badge.svg"), "w") as f:
        f.write(BADGE)


if __name__ == "__main__":
    main()
