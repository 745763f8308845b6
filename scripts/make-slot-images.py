#!/usr/bin/env python3
"""Writes the plug-in slot button images to resources/slots/ as SVG.

Three buttons (on/off and arrow 34 x 36, select 74 x 36), each in light and dark mode, for an empty
slot and for an active or bypassed hosted plug-in, "Voice Tressel" or "Voice Lumace". The files are
committed; run this again only to change the artwork.
"""
import math
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "slots")

SMALL = (34, 36)
WIDE = (74, 36)

# Tile colour and symbol colour per mode, state and kind.
LIGHT_EMPTY = ("#d9dce0", "#8a9099")
DARK_EMPTY = ("#1e2433", "#5a6478")
PALETTE = {
    ("light", "active", "fx"): ("#3fae5a", "#ffffff"),
    ("light", "bypassed", "fx"): ("#9aa0a6", "#eceef1"),
    ("dark", "active", "fx"): ("#f0a830", "#1e2433"),
    ("dark", "bypassed", "fx"): ("#5f6b80", "#1e2433"),
    ("light", "active", "tressel"): ("#7e9a2e", "#ffffff"),
    ("light", "bypassed", "tressel"): ("#9aa0a6", "#eceef1"),
    ("dark", "active", "tressel"): ("#7e9a2e", "#ffffff"),
    ("dark", "bypassed", "tressel"): ("#5f6b80", "#eceef1"),
    ("light", "active", "lumace"): ("#2f7fd1", "#ffffff"),
    ("light", "bypassed", "lumace"): ("#9aa0a6", "#eceef1"),
    ("dark", "active", "lumace"): ("#2f7fd1", "#ffffff"),
    ("dark", "bypassed", "lumace"): ("#5f6b80", "#eceef1"),
}


def svg(size, body):
    w, h = size
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">\n'
            f'{body}</svg>\n')


def tile(size, fill):
    w, h = size
    return f'  <rect x="1" y="1" width="{w - 2}" height="{h - 2}" rx="5" ry="5" fill="{fill}"/>\n'


def stroke(d, colour, width=3.0):
    return (f'  <path d="{d}" fill="none" stroke="{colour}" stroke-width="{width}" '
            f'stroke-linecap="round" stroke-linejoin="round"/>\n')


def power(colour, cx=17.0, cy=19.0, r=8.0):
    gap = math.radians(38)
    start = (cx + r * math.sin(gap), cy - r * math.cos(gap))
    end = (cx - r * math.sin(gap), cy - r * math.cos(gap))
    arc = f"M {start[0]:.2f} {start[1]:.2f} A {r} {r} 0 1 1 {end[0]:.2f} {end[1]:.2f}"
    return stroke(arc, colour) + stroke(f"M {cx} {cy - r - 2} V {cy - 2}", colour)


def chevron(colour):
    return stroke("M 11 15 L 17 21 L 23 15", colour)


def plus(colour):
    return stroke("M 37 11 V 25 M 30 18 H 44", colour)


def letters_fx(colour):
    f = "M 34 27 V 14.5 Q 34 10 38.5 10 M 30.5 16.5 H 37.5"
    x = "M 40 17 L 46 27 M 46 17 L 40 27"
    return stroke(f, colour, 2.8) + stroke(x, colour, 2.8)


def corner_mark():
    return '  <path d="M 24 1 H 28 Q 33 1 33 6 V 10 Z" fill="#000000"/>\n'


def badge(kind, colour):
    band = '  <path d="M 14 35 L 42 35 L 60 1 L 32 1 Z" fill="#000000"/>\n'
    if kind == "tressel":
        # Three bars of a multi-effects chain.
        glyph = stroke("M 31 23 V 19 M 37 24 V 12 M 43 21 V 15", colour, 2.6)
    else:
        # A calm wave for noise suppression.
        glyph = stroke("M 28 19 Q 31.5 12 35 18 T 42 18 T 47 16", colour, 2.4)
    return band + glyph


def images():
    for mode in ("light", "dark"):
        tile_colour, mark = LIGHT_EMPTY if mode == "light" else DARK_EMPTY
        yield f"slot_onoff_{mode}_empty.svg", svg(SMALL, tile(SMALL, tile_colour))
        yield f"slot_select_{mode}_empty.svg", svg(WIDE, tile(WIDE, tile_colour) + plus(mark))
        yield f"slot_arrow_{mode}_empty.svg", svg(SMALL, tile(SMALL, tile_colour))

        for state in ("active", "bypassed"):
            for kind in ("fx", "tressel", "lumace"):
                fill, symbol = PALETTE[(mode, state, kind)]
                extra = corner_mark() if kind != "fx" else ""
                on_off = tile(SMALL, fill) + power(symbol) + extra
                arrow = tile(SMALL, fill) + chevron(symbol) + extra
                if kind == "fx":
                    select = tile(WIDE, fill) + letters_fx(symbol)
                else:
                    select = tile(WIDE, fill) + badge(kind, "#ffffff")
                yield f"slot_onoff_{mode}_{state}_{kind}.svg", svg(SMALL, on_off)
                yield f"slot_select_{mode}_{state}_{kind}.svg", svg(WIDE, select)
                yield f"slot_arrow_{mode}_{state}_{kind}.svg", svg(SMALL, arrow)


def main():
    os.makedirs(OUT, exist_ok=True)
    count = 0
    for name, text in images():
        with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
            f.write(text)
        count += 1
    print(f"wrote {count} images to {os.path.normpath(OUT)}")


if __name__ == "__main__":
    main()
