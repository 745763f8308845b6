#!/usr/bin/env python3
"""Writes the mixer window's toolbar and switch images (PNG).

resources/toolbar/: the toolbar's double-resolution icons, 44 x 50 (the resize grip 53 x 48): colour
mode (half-filled circle), scaling (square with a marked corner), hot keys (flame), MIDI (five-pin
connector) and virtual devices (wave sign), each normal and mouse-over in both modes; the resize grip
per mode; the drawing pin per mode as outline, outline under the mouse and filled (on).
resources/switches/: the stream switch (57 x 41, a dark key with radiating waves), the monitor-B switch
(48 x 50) and the talkback slide switch (64 x 116), each on and off.
Uses the rasteriser of make-loudness-images.py and the shapes of make-track-images.py. The files are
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
union, minus, circle, arc = shapes.union, shapes.minus, shapes.circle, shapes.arc

ROOT = os.path.join(HERE, "..", "resources")

MODES = {
    "light": dict(icon=(0x5a, 0x5f, 0x63), over=(0x2f, 0x8f, 0x22)),
    "dark": dict(icon=(0xb4, 0xba, 0xc1), over=(0xfb, 0xa7, 0x06)),
}
KEY = (0x24, 0x28, 0x2e)
KEY_EDGE = (0x4a, 0x52, 0x5c)
GREY = (0x8a, 0x93, 0x9c)
GREEN = (0x68, 0xcd, 0x57)
ORANGE = (0xfb, 0xa7, 0x06)


def ring(cx, cy, r_out, r_in):
    return minus(circle(cx, cy, r_out), circle(cx, cy, r_in))


def polyline(points, half_width):
    """A thick line through the points, with round joints and ends."""
    def inside(x, y):
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            dx, dy = x1 - x0, y1 - y0
            n = dx * dx + dy * dy
            t = 0.0 if n == 0 else max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / n))
            if (x - x0 - t * dx) ** 2 + (y - y0 - t * dy) ** 2 <= half_width * half_width:
                return True
        return False
    return inside


# Toolbar icons, drawn on a 44 x 50 canvas without a background -------------------------------------

def mode_icon():
    cx, cy = 22, 25
    return union(ring(cx, cy, 14, 11.2), lambda x, y: x <= cx and circle(cx, cy, 11.5)(x, y))


def scaling_icon():
    frame = minus(rounded_rect(9, 12, 35, 38, 3), rounded_rect(11.8, 14.8, 32.2, 35.2, 1.5))
    corner = polygon([(35, 24), (35, 38), (21, 38)])
    return union(frame, corner)


def flame_icon():
    def drop(cx, bottom, width, height, lean):
        points = []
        for i in range(97):
            t = i / 96 * 2 * math.pi
            x = math.sin(t) * abs(math.sin(t / 2)) ** 1.5
            y = math.cos(t)
            x += lean * max(0.0, y) ** 2
            points.append((cx + width * x, bottom - height * (y + 1) / 2))
        return polygon(points)
    return minus(drop(22, 42, 11, 31, 0.3), drop(22, 39, 5, 13, 0.2))


def midi_icon():
    cx, cy = 22, 25
    shapes = [ring(cx, cy, 14.5, 11.8), rounded_rect(19, 34, 25, 38, 1)]
    for angle in (180, 135, 90, 45, 0):
        a = math.radians(angle)
        shapes.append(circle(cx + 7 * math.cos(a), cy - 7 * math.sin(a) + 1.5, 1.9))
    return union(*shapes)


def devices_icon():
    points = [(6 + i * 0.5, 25 - 9 * math.sin((i * 0.5) / 32 * 2 * math.pi) * math.exp(-((i * 0.5 - 16) / 13) ** 2))
              for i in range(65)]
    return polyline(points, 1.6)


def resize_icon():
    lines = [polyline([(49 - d, 44), (49, 44 - d)], 1.5) for d in (12, 22, 32)]
    return union(*lines)


def pin_parts(inset):
    return [rounded_rect(14 + inset, 8 + inset, 30 - inset, 13 - inset, 2),
            rounded_rect(17.5 + inset, 13, 26.5 - inset, 27, 0.5),
            rounded_rect(12 + inset, 27 + inset, 32 - inset, 31 - inset, 1.5)]


def pin_icon(filled):
    needle = rounded_rect(21.1, 31, 22.9, 43, 0.8)
    body = union(*pin_parts(0))
    if filled:
        return union(body, needle)
    return union(minus(body, union(*pin_parts(1.9))), needle)


# Switch images ----------------------------------------------------------------------------------------

def key(width, height, radius):
    return [(rounded_rect(0.5, 0.5, width - 0.5, height - 0.5, radius), KEY_EDGE),
            (rounded_rect(2, 2, width - 2, height - 2, radius - 1.5), KEY)]


def stream_switch(on):
    colour = ORANGE if on else GREY
    cx, cy = 28.5, 24
    shapes = [circle(cx, cy, 3.2), rounded_rect(cx - 1, cy, cx + 1, 34, 0.8)]
    for r in (9, 14):
        shapes.append(arc(cx, cy, r, r - 2.4, -40, 40))
        shapes.append(arc(cx, cy, r, r - 2.4, 140, 220))
    layers = key(57, 41, 8) + [(union(*shapes), colour)]
    if on:
        layers.append((rounded_rect(22, 36, 35, 38, 1), ORANGE))
    return layers


def monitor_b_switch(on):
    colour = GREEN if on else GREY
    band = arc(24, 24, 13, 10.4, 0, 180)
    cups = union(rounded_rect(9, 23, 16, 35, 2.5), rounded_rect(32, 23, 39, 35, 2.5))
    letter = union(rounded_rect(20.5, 18, 22.5, 32, 0.5),
                   minus(rounded_rect(20.5, 18, 28, 25, 3.2), rounded_rect(22.5, 20, 26, 23, 1.5)),
                   minus(rounded_rect(20.5, 24.5, 28.5, 32, 3.5), rounded_rect(22.5, 26.5, 26.5, 30, 1.7)))
    layers = key(48, 50, 9) + [(union(band, cups, letter), colour)]
    if on:
        layers.append((rounded_rect(17, 42, 31, 44, 1), GREEN))
    return layers


def talkback_switch(on):
    slot = rounded_rect(26, 14, 38, 102, 6)
    knob_y = 14 if on else 58
    layers = key(64, 116, 12) + [(slot, (0x12, 0x14, 0x17))]
    if on:
        layers.append((rounded_rect(28, 16, 36, 100, 4), (0x3b, 0x6b, 0x34)))
    layers += [(rounded_rect(17, knob_y, 47, knob_y + 44, 6), (0xd9, 0xdd, 0xe1)),
               (rounded_rect(19, knob_y + 2, 45, knob_y + 42, 5), (0xf1, 0xf3, 0xf5))]
    for i in range(3):
        y = knob_y + 16 + i * 5
        layers.append((rounded_rect(23, y, 41, y + 2, 1), (0x9a, 0xa0, 0xa6)))
    layers.append((circle(32, 108, 3), GREEN if on else (0x4a, 0x52, 0x5c)))
    return layers


def main():
    def save(folder, name, width, height, layers):
        os.makedirs(os.path.join(ROOT, folder), exist_ok=True)
        write_png(os.path.join(ROOT, folder, name + ".png"), width, height, render(width, height, layers))

    icons = {"mode": mode_icon(), "scaling": scaling_icon(), "hotkeys": flame_icon(), "midi": midi_icon(),
             "devices": devices_icon()}
    for mode, m in MODES.items():
        for name, shape in icons.items():
            save("toolbar", "toolbar_%s_%s" % (name, mode), 44, 50, [(shape, m["icon"])])
            save("toolbar", "toolbar_%s_%s_over" % (name, mode), 44, 50, [(shape, m["over"])])
        save("toolbar", "toolbar_resize_" + mode, 53, 48, [(resize_icon(), m["icon"])])
        save("toolbar", "toolbar_pin_" + mode, 44, 50, [(pin_icon(False), m["icon"])])
        save("toolbar", "toolbar_pin_%s_over" % mode, 44, 50, [(pin_icon(False), m["over"])])
        save("toolbar", "toolbar_pin_%s_on" % mode, 44, 50, [(pin_icon(True), m["over"])])

    for state in ("on", "off"):
        on = state == "on"
        save("switches", "switch_stream_" + state, 57, 41, stream_switch(on))
        save("switches", "switch_monitorb_" + state, 48, 50, monitor_b_switch(on))
        save("switches", "switch_talkback_" + state, 64, 116, talkback_switch(on))


if __name__ == "__main__":
    main()
