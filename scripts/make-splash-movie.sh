#!/usr/bin/env bash
# Draws the splash movie: numbered PNG frames and their rate, in the folder the build copies into the
# application bundle's Resources under the movie's name. Run by hand after changing the drawing; the
# frames are committed. Needs ImageMagick.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/resources/splash/PRAVEL_splash.mp4"
font="$root/resources/fonts/Righteous-Regular.ttf"
rate=12
frames=36
size=380

rm -rf "$out"
mkdir -p "$out"
echo "$rate" > "$out/rate"

# The logo: a disc with seven bars and the name under it. Every frame shows the whole logo (the
# start-up may hold the first frame while the application loads); the bars move like a level meter
# and settle on the logo's heights at the end.
heights=(0 46 110 70 150 82 30)
for ((f = 0; f < frames; f++)); do
    draw="fill #1f4f9a circle 190,160 190,40 fill #4aa8ff circle 190,160 190,52"
    bars=""
    for ((b = 0; b < 7; b++)); do
        h=$(awk -v f="$f" -v n="$frames" -v b="$b" -v h="${heights[$b]}" 'BEGIN {
            pi = 3.14159265; fade = 1 - f / (n - 1);
            m = 1 + 0.45 * fade * sin(2 * pi * (f / 9 + b * 0.37));
            v = h * 0.8 * m; if (v > 150) v = 150; printf "%.1f", v }')
        x=$((190 + (b - 3) * 24))
        y1=$(awk -v h="$h" 'BEGIN { printf "%.1f", 160 - h / 2 }')
        y2=$(awk -v h="$h" 'BEGIN { printf "%.1f", 160 + h / 2 }')
        bars="$bars line $x,$y1 $x,$y2"
    done
    convert -size ${size}x${size} xc:'#0e0e17' \
        -draw "$draw" \
        -stroke white -strokewidth 9 -fill none -draw "stroke-linecap round $bars" \
        -stroke none -fill white -font "$font" -pointsize 46 -gravity north -annotate +0+298 'PRAVEL' \
        -define png:compression-level=9 -strip "$out/$(printf '%04d' $((f + 1))).png"
done
echo "$frames frames at $rate per second in $out"
