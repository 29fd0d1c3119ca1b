#!/usr/bin/env bash
# Redraws the skin's images: skin_art.py writes the SVGs to src/svg, then
# rsvg-convert renders each at its size into this folder and ImageMagick
# turns the scroll-bar sprite into a 24-bit BMP. The rendered images are
# committed, so the build itself needs neither tool.
# Needs: python3, rsvg-convert (librsvg2-bin), ImageMagick.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
svg="$here/src/svg"
rm -rf "$svg"
python3 "$here/src/skin_art.py" "$svg"

while read -r name w h; do
  rsvg-convert -w "$w" -h "$h" -f png -o "$here/$name.png" "$svg/$name.svg"
done < "$svg/sizes.txt"

# Some machines put a stand-in "convert" first on the path: take the first
# one that is ImageMagick.
im=
for c in magick /usr/bin/convert convert; do
  if "$c" -version 2>/dev/null | grep -q ImageMagick; then im="$c"; break; fi
done
[ -n "$im" ] || { echo "draw.sh: ImageMagick not found" >&2; exit 1; }

tmp="$(mktemp --suffix=.png)"
trap 'rm -f "$tmp"' EXIT
rsvg-convert -w 70 -h 177 -f png -o "$tmp" "$svg/scrollbar.svg"
# BMP3 without alpha: 24 bits per pixel, the magenta mask kept exact.
"$im" "$tmp" -background '#FF00FF' -alpha remove -alpha off -type TrueColor \
  BMP3:"$here/scrollbar.bmp"
echo "drew $(wc -l < "$svg/sizes.txt") PNG images and scrollbar.bmp"
