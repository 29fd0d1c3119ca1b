#!/usr/bin/env python3
"""Writes a card image for the failing-source measurements: SIZE bytes of
zeros (sparse) with tool-made files from the test fixtures laid at
4096-byte boundaries, one every SPACING bytes, cycling through a fixed list.
Prints one JSON line with the offset, size and name of every file laid.

    make_card_image.py FIXTURES_DIR IMAGE SIZE SPACING
"""
import gzip
import json
import os
import sys

# Files each carved to their exact size by their own tests.
FILES = [
    "formats/cjpeg_baseline.jpg.gz",
    "formats/cjpeg_progressive.jpg.gz",
    "formats/im_rgb8_big.png.gz",
    "formats/lame_cbr128_id3v2.mp3.gz",
    "formats/ffmpeg_mjpeg.mov.gz",
    "formats/alsa_front_left.wav.gz",
    "formats/ffmpeg.flac.gz",
    "formats/im_anim.gif.gz",
]


def main():
    fixtures, image, size, spacing = sys.argv[1], sys.argv[2], int(sys.argv[3], 0), int(sys.argv[4], 0)
    blobs = []
    for name in FILES:
        with gzip.open(os.path.join(fixtures, name), "rb") as f:
            blobs.append((os.path.basename(name)[:-3], f.read()))
    laid = []
    with open(image, "wb") as out:
        out.truncate(size)
        at, i = 4096, 0
        while at + len(blobs[i % len(blobs)][1]) < size:
            name, data = blobs[i % len(blobs)]
            out.seek(at)
            out.write(data)
            laid.append({"offset": at, "size": len(data), "name": name})
            at += spacing
            i += 1
    print(json.dumps({"files": laid}))


if __name__ == "__main__":
    main()
