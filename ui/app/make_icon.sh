#!/bin/sh
# Draws the program icon (teal rounded square with a white "T" on the dark
# column colour) at the sizes Windows asks for, into app.ico next to this
# script. Needs ImageMagick.
set -e
cd "$(dirname "$0")"
tmp=$(mktemp -d)
for s in 16 24 32 48 64 256; do
  r=$((s / 6))
  convert -size ${s}x${s} xc:none -fill '#2EC3D0' -draw "roundrectangle 0,0 $((s - 1)),$((s - 1)) $r,$r" \
    -fill white -font DejaVu-Sans-Bold -pointsize $((s * 3 / 4)) -gravity center -annotate +0+0 'T' \
    "$tmp/icon_$s.png"
done
convert "$tmp"/icon_16.png "$tmp"/icon_24.png "$tmp"/icon_32.png "$tmp"/icon_48.png "$tmp"/icon_64.png "$tmp"/icon_256.png app.ico
rm -rf "$tmp"
