#!/usr/bin/env python3
"""Writes the virtual devices dialog's image pairs to resources/virtualdevices/.

Each pair is drawn at about three times its display size (the dialog draws it at 0.3 of its pixel
size): on/off switch, edit-name switch and delete button (107 x 107), apply button (243 x 107) and
channel chooser (147 x 107, open inside, over the count label). The files are committed; run this again only to change the artwork.
"""
import importlib.util
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("loudness_images", os.path.join(HERE, "make-loudness-images.py"))
art = importlib.util.module_from_spec(spec)
spec.loader.exec_module(art)

OUT = os.path.join(HERE, "..", "resources", "virtualdevices")

INK = (0x3d, 0x42, 0x47)
PALE = (0xad, 0xae, 0xae)
FACE = (0xf7, 0xf7, 0xf6)
ORANGE = (0xfb, 0xa7, 0x06)
RED = (0xd9, 0x4a, 0x3d)
WHITE = (0xff, 0xff, 0xff)


def segment(x0, y0, x1, y1, half_width):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= half_width
    return inside


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) <= r


def on_off(on):
    c = 53.5
    colour = ORANGE if on else PALE
    return [(circle(c, c, 50), colour), (circle(c, c, 45), FACE),
            (art.ring(c, c, 30, 23, 60, 120), colour), (segment(c, 26, c, 52, 3.8), colour)]


def edit(on):
    c = 53.5
    layers = [(circle(c, c, 50), ORANGE if on else PALE), (circle(c, c, 45), ORANGE if on else FACE)]
    pen = WHITE if on else INK
    layers += [(segment(36, 71, 68, 39, 7.5), pen), (art.polygon([(28, 80), (31, 66), (42, 77)]), pen),
               (segment(71, 36, 74, 33, 7.5), pen)]
    return layers


def delete(on):
    colour = RED if on else INK
    return [(art.rounded_rect(30, 32, 77, 38, 2), colour), (art.rounded_rect(45, 24, 62, 32, 3), colour),
            (art.rounded_rect(34, 42, 73, 84, 5), colour), (art.rounded_rect(39, 42, 68, 79, 2), FACE),
            (segment(48, 50, 48, 72, 2.2), colour), (segment(59, 50, 59, 72, 2.2), colour)]


def apply(enabled):
    fill = ORANGE if enabled else (0xdc, 0xdc, 0xdb)
    mark = WHITE if enabled else PALE
    return [(art.rounded_rect(3, 8, 240, 99, 20), fill),
            (segment(96, 54, 114, 72, 6), mark), (segment(114, 72, 148, 36, 6), mark)]


def chooser(open_):
    edge = ORANGE if open_ else PALE
    outer, inner = art.rounded_rect(3, 6, 144, 101, 14), art.rounded_rect(7, 10, 140, 97, 11)
    # Open inside: the count label underneath shows through.
    layers = [(lambda x, y: outer(x, y) and not inner(x, y), edge)]
    arrow = [(120, 46), (136, 46), (128, 58)] if not open_ else [(120, 58), (136, 58), (128, 46)]
    layers.append((art.polygon(arrow), edge))
    return layers


def main():
    os.makedirs(OUT, exist_ok=True)
    pairs = [("vd_onoff", 107, 107, on_off), ("vd_edit", 107, 107, edit), ("vd_delete", 107, 107, delete),
             ("vd_apply", 243, 107, apply), ("vd_chooser", 147, 107, chooser)]
    for name, w, h, layers in pairs:
        for suffix, flag in (("off", False), ("on", True)):
            art.write_png(os.path.join(OUT, f"{name}_{suffix}.png"), w, h, art.render(w, h, layers(flag)))


if __name__ == "__main__":
    main()
