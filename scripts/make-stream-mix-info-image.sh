#!/bin/sh
# Writes resources/tracks/stream_mix_info.png (714 x 303), the picture the stream-mix information
# call-out shows: on dark grey, the stream-mix device's name and two lines asking to pick it as the
# audio source in the streaming or calling program, above a row of four round white logos (a camera,
# a broadcast mast, a speech bubble and a telephone handset: generic signs, no program's own logo).
# Needs ImageMagick and the project's DejaVu Sans. The file is committed; run this again only to
# change the artwork.
set -eu
cd "$(dirname "$0")/.."
font=resources/fonts/DejaVuSans.ttf
out=resources/tracks/stream_mix_info.png
ink='#2b2e33'
text='#d9dcdf'

# The four logos: white discs at y 235, radius 34, 120 pixels apart, each with its sign cut in the
# background colour.
logos() {
    for cx in 177 297 417 537; do
        printf 'circle %d,235 %d,201 ' "$cx" "$cx"
    done
}

/usr/bin/convert -size 714x303 "xc:#3a3e44" \
    -font "$font" -fill "$text" -gravity north \
    -pointsize 30 -annotate +0+28 'PRAVEL Stream Mix 1' \
    -pointsize 17 -annotate +0+84 'Select "PRAVEL Stream Mix 1" as the audio source' \
    -pointsize 17 -annotate +0+112 'in your streaming or calling software.' \
    -gravity none -fill white -stroke none -draw "$(logos)" \
    -fill "$ink" \
    -draw 'roundrectangle 155,222 187,248 5,5' -draw 'polygon 187,235 201,224 201,246' \
    -draw 'circle 297,228 297,223' -draw 'polygon 297,230 285,256 309,256' \
    -fill none -stroke "$ink" -strokewidth 4 \
    -draw 'arc 285,216 309,240 215,325' -draw 'arc 278,209 316,247 212,328' \
    -stroke none -fill "$ink" \
    -draw 'roundrectangle 396,214 438,246 10,10' -draw 'polygon 404,244 398,258 418,246' \
    -fill "#ffffff" -draw 'circle 407,230 407,226' -draw 'circle 417,230 417,226' -draw 'circle 427,230 427,226' \
    -fill none -stroke "$ink" -strokewidth 8 -draw 'arc 519,215 555,251 135,315' \
    -stroke none -fill "$ink" -draw 'circle 524,246 524,239' -draw 'circle 550,220 550,213' \
    -depth 8 -strip "PNG24:$out"
