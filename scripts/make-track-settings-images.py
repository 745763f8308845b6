#!/usr/bin/env python3
"""Writes the strip settings pictures to resources/tracks/ (PNG).

The 14 strip icons (60 x 60, a set for dark and a set for light backgrounds, in the settings
dialog's order), the drop-down arrow (30 x 19, a white chevron, stored twice: one copy per colour
mode; the application strip's light-mode copy is dark, as it lies on the strip's light background)
and the settings button's eyedropper (24 x 24, dark and grey). Uses the
rasteriser of make-loudness-images.py and the shapes of make-track-images.py. The files are
committed; run this again only to change the artwork.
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
minus, union, circle, arc, bar = shapes.minus, shapes.union, shapes.circle, shapes.arc, shapes.bar

OUT = os.path.join(HERE, "..", "resources", "tracks")

# Pictures for a dark background are drawn light, and the other way round.
INK = {"dark": (0xe4, 0xe7, 0xea), "light": (0x3a, 0x3f, 0x45)}


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def outline_rect(x0, y0, x1, y1, r, w):
    return minus(rounded_rect(x0, y0, x1, y1, r), rounded_rect(x0 + w, y0 + w, x1 - w, y1 - w, max(r - w, 0.5)))


def sound_wave():
    heights = (6, 14, 24, 36, 22, 42, 30, 16, 26, 10, 4)
    return union(*[rounded_rect(7 + 4.4 * i, 30 - h / 2, 10 + 4.4 * i, 30 + h / 2, 1.5) for i, h in enumerate(heights)])


def chat_phone():
    bubble = union(rounded_rect(6, 8, 54, 44, 10), polygon([(14, 40), (24, 40), (12, 54)]))
    handset = union(arc(30, 36, 17, 12, 35, 145), rounded_rect(12, 28, 22, 36, 3), rounded_rect(38, 28, 48, 36, 3))
    return minus(bubble, handset)


def wireless():
    waves = [arc(30, 44, r, r - 4.5, 45, 135) for r in (12, 22, 32)]
    return union(circle(30, 44, 4.5), *waves)


def drum():
    body = union(rounded_rect(12, 30, 48, 50, 3), ellipse(30, 50, 18, 5), ellipse(30, 30, 18, 6))
    top = ellipse(30, 30, 15, 3.6)
    sticks = union(bar(10, 8, 30, 26, 1.8), bar(50, 8, 30, 26, 1.8), circle(10, 8, 2.8), circle(50, 8, 2.8))
    lacing = union(*[bar(16 + 7 * i, 36, 19 + 7 * i, 46, 0.9) for i in range(5)])
    return union(minus(body, union(top, lacing)), sticks)


def guitar():
    body = union(circle(24, 42, 13), circle(33, 29, 9.5))
    neck = bar(33, 29, 51, 9, 2.8)
    head = polygon([(48, 5), (55, 4), (56, 11), (51, 13)])
    return union(minus(body, union(circle(27, 37, 4), bar(18, 48, 25, 41, 1.2))), neck, head)


def ring():
    band = minus(ellipse(30, 38, 17, 17), ellipse(30, 38, 12.5, 12.5))
    stone = polygon([(22, 16), (26, 9), (34, 9), (38, 16), (30, 24)])
    return union(band, stone)


def tablet():
    frame = outline_rect(9, 6, 51, 54, 5, 3)
    return union(frame, outline_rect(13, 10, 47, 44, 1, 1), circle(30, 49, 2))


def phone():
    frame = outline_rect(17, 4, 43, 56, 5, 3)
    return union(frame, circle(30, 51, 2.2), rounded_rect(26, 7.5, 34, 9.5, 1))


def microphone():
    head = minus(rounded_rect(22, 5, 38, 36, 8), union(*[bar(24, 12 + 5 * i, 36, 12 + 5 * i, 0.8) for i in range(4)]))
    holder = arc(30, 25, 14, 11, 180, 360)
    stand = union(bar(30, 39, 30, 50, 1.6), rounded_rect(20, 49, 40, 53, 2))
    return union(head, holder, stand)


def music_notes():
    heads = union(ellipse(17, 46, 6.5, 5), ellipse(41, 40, 6.5, 5))
    stems = union(rounded_rect(21, 14, 24.5, 46, 1), rounded_rect(45, 8, 48.5, 40, 1))
    beam = polygon([(21, 14), (48.5, 8), (48.5, 15), (21, 21)])
    return union(heads, stems, beam)


def games_console():
    pad = union(rounded_rect(6, 18, 54, 44, 13), circle(15, 42, 9), circle(45, 42, 9))
    cross = union(rounded_rect(13, 27, 25, 31, 1), rounded_rect(17, 23, 21, 35, 1))
    buttons = union(circle(40, 26, 2.8), circle(46, 31, 2.8), circle(34, 31, 2.8), circle(40, 36, 2.8))
    return minus(pad, union(cross, buttons))


def person_speaking():
    person = union(circle(22, 22, 8), minus(ellipse(22, 50, 15, 14), rounded_rect(0, 54, 60, 60, 0)))
    bubble = union(rounded_rect(34, 5, 56, 22, 5), polygon([(37, 19), (43, 20), (34, 28)]))
    dots = union(circle(40, 13.5, 1.8), circle(45, 13.5, 1.8), circle(50, 13.5, 1.8))
    return union(person, minus(bubble, dots))


def person_in_target():
    target = union(minus(circle(30, 30, 27), circle(30, 30, 24)), minus(circle(30, 30, 20), circle(30, 30, 18)))
    person = union(circle(30, 24, 6), minus(ellipse(30, 44, 11, 10), rounded_rect(0, 46, 60, 60, 0)))
    return union(minus(target, circle(30, 33, 14)), person)


def usb():
    shaft = bar(30, 8, 30, 50, 1.8)
    tip = polygon([(30, 3), (35, 11), (25, 11)])
    left = union(bar(30, 38, 18, 28, 1.6), bar(18, 28, 18, 21, 1.6), circle(18, 19, 3.6))
    right = union(bar(30, 33, 42, 24, 1.6), bar(42, 24, 42, 18, 1.6), rounded_rect(38.5, 12, 45.5, 19, 0.5))
    return union(shaft, tip, left, right, circle(30, 52, 4.5))


ICONS = [sound_wave, chat_phone, wireless, drum, guitar, ring, tablet, phone, microphone, music_notes,
         games_console, person_speaking, person_in_target, usb]


def arrow(colour=(0xff, 0xff, 0xff)):
    # A chevron pointing down, white unless given.
    return [(union(bar(5, 5, 15, 14, 2.2), bar(25, 5, 15, 14, 2.2)), colour)]


def eyedropper(colour):
    body = union(bar(5, 19, 15, 9, 1.4), polygon([(3, 21), (5, 17.5), (6.5, 19)]))
    grip = union(bar(13, 7, 17, 11, 3.2), circle(19, 5, 3.6))
    collar = bar(11.5, 9.5, 14.5, 12.5, 2.2)
    return [(union(body, grip, collar), colour)]


def main():
    os.makedirs(OUT, exist_ok=True)

    def save(name, width, height, layers):
        write_png(os.path.join(OUT, name + ".png"), width, height, render(width, height, layers))

    for mode, ink in INK.items():
        for i, icon in enumerate(ICONS):
            save("track_icon_%s_%02d" % (mode, i), 60, 60, [(icon(), ink)])
        save("track_arrow_" + mode, 30, 19, arrow())
    save("track_app_arrow_light", 30, 19, arrow((0x32, 0x36, 0x32)))

    save("track_eyedropper_dark", 24, 24, eyedropper((0x32, 0x36, 0x32)))
    save("track_eyedropper_grey", 24, 24, eyedropper((0x9a, 0xa0, 0xa6)))


if __name__ == "__main__":
    main()
