#!/usr/bin/env python3
"""Writes the soundboard slot's "more" button image (16 x 65, three white dots stacked) to
resources/sampler/ as SVG. The file is committed; run this again only to change the artwork."""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "sampler")
W, H = 16, 65

os.makedirs(OUT, exist_ok=True)
dots = "".join(f'<circle cx="{W / 2}" cy="{cy}" r="3.5" fill="#ffffff"/>\n' for cy in (20.5, 32.5, 44.5))
with open(os.path.join(OUT, "sampler_more.svg"), "w") as f:
    f.write(f'<svg xmlns="http://www.w3.org/2000/svg" width="{W}" height="{H}" viewBox="0 0 {W} {H}">\n{dots}</svg>\n')
