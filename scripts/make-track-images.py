#!/usr/bin/env python3
"""Writes the channel strips' button images to resources/tracks/ (PNG, light and dark sets).

Link switch (38 x 28), direct-out switch (46 x 24), record arm (38 x 38), transmitter and headphones
mutes (48 x 48), remove button (30 x 30), meter window button (38 x 38; the dark set's second
variant 44 x 50) and the view button (38 x 38: on, and off with and without plug-ins in the chain).
Uses the rasteriser of make-loudness-images.py. The files are committed; run this again only to
change the artwork.
"""
import importlib.util
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("loudness_images", os.path.join(HERE, "make-loudness-images.py"))
raster = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(raster)
rounded_rect, polygon, render, write_png = raster.rounded_rect, raster.polygon, raster.render, raster.write_png

OUT = os.path.join(HERE, "..", "resources", "tracks")

MODES = {
    "light": dict(edge=(0xc3, 0xc8, 0xc8), tile=(0xe3, 0xe6, 0xe6), icon=(0x6f, 0x77, 0x7d), accent=(0x4c, 0xb0, 0x3c),
                  track=(0x5a, 0x5f, 0x63), slate=(0xc9, 0xce, 0xd2), knob=(0xff, 0xff, 0xff), circle=(0x9a, 0xa0, 0xa6)),
    "dark": dict(edge=(0x4a, 0x52, 0x5c), tile=(0x33, 0x39, 0x42), icon=(0xa9, 0xb0, 0xb8), accent=(0xfb, 0xa7, 0x06),
                 track=(0x20, 0x23, 0x28), slate=(0x4a, 0x55, 0x63), knob=(0xe8, 0xea, 0xec), circle=(0x5b, 0x63, 0x6e)),
}
RED = (0xe5, 0x39, 0x35)


def minus(a, b):
    return lambda x, y: a(x, y) and not b(x, y)


def union(*shapes):
    return lambda x, y: any(s(x, y) for s in shapes)


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def arc(cx, cy, r_out, r_in, a_from, a_to):
    """A ring segment between two angles in degrees (counter-clockwise, 0 to the right)."""
    def inside(x, y):
        d = math.hypot(x - cx, y - cy)
        if d > r_out or d < r_in:
            return False
        a = math.degrees(math.atan2(-(y - cy), x - cx)) % 360
        lo, hi = a_from % 360, a_to % 360
        return lo <= a <= hi if lo <= hi else (a >= lo or a <= hi)
    return inside


def bar(x0, y0, x1, y1, half_width):
    """A thick straight line with square ends."""
    dx, dy = x1 - x0, y1 - y0
    n = math.hypot(dx, dy)
    ox, oy = -dy / n * half_width, dx / n * half_width
    return polygon([(x0 + ox, y0 + oy), (x1 + ox, y1 + oy), (x1 - ox, y1 - oy), (x0 - ox, y0 - oy)])


def tile(w, h, m, radius=8, fill=None):
    return [(rounded_rect(0.5, 0.5, w - 0.5, h - 0.5, radius), m["edge"]),
            (rounded_rect(2, 2, w - 2, h - 2, radius - 1.5), fill or m["tile"])]


def strike(w, h, m, colour):
    # A stroke from the upper left to the lower right, cut free of the picture by a tile-coloured rim.
    return [(bar(9, 9, w - 9, h - 9, 3.4), m["tile"]), (bar(9, 9, w - 9, h - 9, 1.8), colour)]


def link(m, joined):
    colour = m["accent"] if joined else m["icon"]
    def capsule(x0, x1):
        return minus(rounded_rect(x0, 8, x1, 20, 6), rounded_rect(x0 + 2.6, 10.6, x1 - 2.6, 17.4, 3.4))
    if joined:
        return tile(38, 28, m) + [(capsule(6, 22), colour), (capsule(16, 32), colour)]
    # Broken: the two halves pulled apart, with two short sparks between them.
    return tile(38, 28, m) + [(capsule(3, 17), colour), (capsule(21, 35), colour),
                              (bar(19, 5, 19, 8, 0.8), colour), (bar(19, 20, 19, 23, 0.8), colour)]


def direct_out(m, on):
    knob_x = 34 if on else 12
    return [(rounded_rect(1, 1, 45, 23, 11), m["accent"] if on else m["track"]),
            (circle(knob_x, 12, 8.5), m["knob"])]


def letter_r(colour):
    stem = rounded_rect(13, 9, 17, 29, 1)
    bowl = minus(union(rounded_rect(13, 9, 26, 21, 6)), rounded_rect(17, 12.6, 22.2, 17.4, 2.4))
    leg = bar(19, 19, 25.5, 29, 2.1)
    return [(union(stem, bowl, leg), colour)]


def record(m, on):
    return tile(38, 38, m) + letter_r(RED if on else m["icon"])


def transmitter(m, muted):
    colour = RED if muted else m["icon"]
    cx, cy = 24, 24
    shapes = [circle(cx, cy, 3.6)]
    for r in (10, 16):
        shapes.append(arc(cx, cy, r, r - 2.6, -45, 45))
        shapes.append(arc(cx, cy, r, r - 2.6, 135, 225))
    layers = tile(48, 48, m, 10) + [(union(*shapes), colour)]
    return layers + (strike(48, 48, m, RED) if muted else [])


def headphones(m, muted):
    colour = RED if muted else m["icon"]
    band = arc(24, 27, 15, 12, 0, 180)
    cups = union(rounded_rect(8, 25, 16, 38, 3), rounded_rect(32, 25, 40, 38, 3))
    layers = tile(48, 48, m, 10) + [(union(band, cups, rounded_rect(9, 26, 12, 30, 1), rounded_rect(36, 26, 39, 30, 1)), colour)]
    return layers + (strike(48, 48, m, RED) if muted else [])


def remove(m, over):
    sign = union(bar(10, 10, 20, 20, 1.6), bar(20, 10, 10, 20, 1.6)) if over else rounded_rect(8.5, 13.5, 21.5, 16.5, 1.2)
    return [(circle(15, 15, 14), m["circle"]), (sign, (0xff, 0xff, 0xff))]


def meter_window(m, width, height, alt):
    fill = m["slate"] if (alt and width != 38) else None
    colour = m["icon"] if not alt else tuple((c + t) // 2 for c, t in zip(m["icon"], m["tile"]))
    if alt and width != 38:
        colour = m["knob"]
    layers = tile(width, height, m, 8, fill)
    bars = 4
    span = width - 18
    step = span / bars
    base = height - 9
    for i, h in enumerate((0.35, 0.6, 0.85, 0.5)):
        x = 9 + i * step
        layers.append((rounded_rect(x + 0.8, base - (height - 18) * h, x + step - 0.8, base, 1.2), colour))
    return layers


def view(m, on, plugins):
    edge_colour = m["accent"] if on else m["edge"]
    layers = [(rounded_rect(0.5, 0.5, 37.5, 37.5, 8), edge_colour), (rounded_rect(2.5, 2.5, 35.5, 35.5, 6.5), m["tile"])]
    for i in range(3):
        y = 9 + i * 8
        slot = rounded_rect(9, y, 29, y + 5, 2)
        filled = on or (plugins and i < 2)
        if filled:
            layers.append((slot, m["accent"] if on or i == 0 else m["icon"]))
        else:
            layers.append((minus(slot, rounded_rect(10.4, y + 1.4, 27.6, y + 3.6, 1)), m["icon"]))
    return layers


def main():
    os.makedirs(OUT, exist_ok=True)

    def save(name, width, height, layers):
        write_png(os.path.join(OUT, name + ".png"), width, height, render(width, height, layers))

    for mode, m in MODES.items():
        save("track_link_off_" + mode, 38, 28, link(m, False))
        save("track_link_on_" + mode, 38, 28, link(m, True))
        save("track_directout_off_" + mode, 46, 24, direct_out(m, False))
        save("track_directout_on_" + mode, 46, 24, direct_out(m, True))
        save("track_record_off_" + mode, 38, 38, record(m, False))
        save("track_record_on_" + mode, 38, 38, record(m, True))
        save("track_transmitter_active_" + mode, 48, 48, transmitter(m, False))
        save("track_transmitter_muted_" + mode, 48, 48, transmitter(m, True))
        save("track_headphones_active_" + mode, 48, 48, headphones(m, False))
        save("track_headphones_muted_" + mode, 48, 48, headphones(m, True))
        save("track_remove_" + mode, 30, 30, remove(m, False))
        save("track_remove_over_" + mode, 30, 30, remove(m, True))
        save("track_meter_window_" + mode, 38, 38, meter_window(m, 38, 38, False))
        alt_size = (44, 50) if mode == "dark" else (38, 38)
        save("track_meter_window_alt_" + mode, alt_size[0], alt_size[1], meter_window(m, alt_size[0], alt_size[1], True))
        save("track_view_on_" + mode, 38, 38, view(m, True, False))
        save("track_view_plugins_" + mode, 38, 38, view(m, False, True))
        save("track_view_empty_" + mode, 38, 38, view(m, False, False))


if __name__ == "__main__":
    main()
