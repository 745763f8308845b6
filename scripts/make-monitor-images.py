#!/usr/bin/env python3
"""Writes the monitor strips' pictures to resources/tracks/ (PNG).

Listen switch (60 x 60; light: a white ear on grey, on green; dark: a light ear on dark grey, a black
ear on orange), the strip pictures (68 x 70: a transmitter, a dot between curved waves, and
headphones; light and dark) and the drop-down arrow (30 x 20, a white chevron). Uses the shapes of
make-track-images.py. The files are committed; run this again only to change the artwork.
"""
import importlib.util
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def _load(name, file):
    spec = importlib.util.spec_from_file_location(name, os.path.join(HERE, file))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


raster = _load("loudness_images", "make-loudness-images.py")
shapes = _load("track_images", "make-track-images.py")
rounded_rect, polygon, render, write_png = raster.rounded_rect, raster.polygon, raster.render, raster.write_png
circle, arc, union, minus, bar = shapes.circle, shapes.arc, shapes.union, shapes.minus, shapes.bar

OUT = os.path.join(HERE, "..", "resources", "tracks")

LISTEN = {
    "off_light": ((0x9a, 0xa0, 0xa6), (0xff, 0xff, 0xff)),
    "on_light": ((0x68, 0xcd, 0x57), (0xff, 0xff, 0xff)),
    "off_dark": ((0x3c, 0x42, 0x4b), (0xc9, 0xce, 0xd2)),
    "on_dark": ((0xd7, 0x91, 0x07), (0x10, 0x10, 0x10)),
}

STRIP = {
    "light": (0x3a, 0x3f, 0x44),
    "dark": (0xd4, 0xd8, 0xdc),
}


def ear(colour):
    """An ear seen from the side, 60 x 60: the rim over the top and down the back into the lobe,
    and the curl inside."""
    rim = arc(28, 25, 17, 12, -25, 195)
    back = bar(41.5, 30, 32, 46, 2.6)
    lobe = minus(circle(29, 46, 6), circle(27.5, 44.5, 1.8))
    curl = union(arc(28, 26, 7.5, 4, 10, 215), bar(22, 30, 27, 36, 1.8))
    return [(union(rim, back, lobe, curl), colour)]


def listen(name):
    square, colour = LISTEN[name]
    return [(rounded_rect(1, 1, 59, 59, 12), square)] + ear(colour)


def transmitter(colour):
    cx, cy = 34, 35
    parts = [circle(cx, cy, 6)]
    for r in (17, 28):
        parts.append(arc(cx, cy, r, r - 4.5, -42, 42))
        parts.append(arc(cx, cy, r, r - 4.5, 138, 222))
    return [(union(*parts), colour)]


def headphones(colour):
    band = arc(34, 38, 25, 20, 0, 180)
    cups = union(rounded_rect(6, 36, 19, 60, 5), rounded_rect(49, 36, 62, 60, 5))
    return [(union(band, cups), colour)]


def arrow():
    white = (0xff, 0xff, 0xff)
    return [(union(bar(6, 5, 15, 14, 2.0), bar(24, 5, 15, 14, 2.0)), white)]


def main():
    os.makedirs(OUT, exist_ok=True)

    def save(name, width, height, layers):
        write_png(os.path.join(OUT, name + ".png"), width, height, render(width, height, layers))

    for name in LISTEN:
        save("monitor_listen_" + name, 60, 60, listen(name))
    for mode, colour in STRIP.items():
        save("monitor_strip_transmitter_" + mode, 68, 70, transmitter(colour))
        save("monitor_strip_headphones_" + mode, 68, 70, headphones(colour))
    save("monitor_dropdown_arrow", 30, 20, arrow())


if __name__ == "__main__":
    main()
