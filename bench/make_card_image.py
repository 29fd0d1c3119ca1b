#!/usr/bin/env python3
"""Writes a card image for the failing-source measurements, in one of two
kinds, and prints one JSON line that says where every file lies.

    make_card_image.py FIXTURES_DIR IMAGE SIZE SPACING
    make_card_image.py --quick-formatted FIXTURES_DIR IMAGE SIZE
    make_card_image.py --quick-formatted-from FILES_DIR IMAGE SIZE

The first kind is SIZE bytes of zeros (sparse) with tool-made files from the
test fixtures laid at 4096-byte boundaries, one every SPACING bytes, cycling
through a fixed list; each file is {"offset", "size", "name"}.

The second is a memory card as a user has it after a quick format: a FAT32
volume of SIZE bytes with 4096-byte clusters (what Windows gives a card of
512 MiB to 8 GiB) made by mkfs.fat, filled to about 95% by mcopy with copies
of real files of many kinds from the test fixtures (pictures, music, video,
office documents, archives), 256 to a folder, then formatted again with the
same options: a new FAT and root folder, the data left where it was. Each
file is {"name", "source", "size", "runs"}: its path on the card, the
fixture it copies, its size and the byte ranges [offset, length] of its
clusters in the image, read from the FAT before the second format. Needs
mkfs.fat (dosfstools) and mcopy (mtools).

The third is the second filled with the files of FILES_DIR (every file
in it and below, in name order, cycled) instead of the test fixtures; each
file's "source" is its path under FILES_DIR.
"""
import gzip
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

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

# What a card holds: tool-made files of the kinds people keep on one, each
# of which comes back byte for byte from a healthy quick-formatted card.
CARD_FILES = FILES + [
    "formats/ffmpeg_vorbis.ogg.gz",
    "formats/jdk.jar.gz",
    "formats/lo_doc.docx.gz",
    "formats/py_msoffice.docx.gz",
    "formats/lo_sheet.xlsx.gz",
    "formats/py_msoffice.xlsx.gz",
    "formats/lo_slides.pptx.gz",
    "formats/py_msoffice.pptx.gz",
    "formats/lo_doc.odt.gz",
    "formats/archives/p7zip_lzma2.7z.gz",
    "formats/gs_pdfwrite.pdf.gz",
    "formats/info_zip_deflate.zip.gz",
    "formats/lo_writer_long.doc.gz",
    "formats/tiffcp_be_8pages.tif.gz",
    "formats/ffmpeg_mjpeg_pcm.mkv.gz",
    "formats/ffmpeg_wmv2_wmav2.wmv.gz",
    "formats/im_layered.psd.gz",
]

FAT_OPTIONS = ["-F", "32", "-s", "8", "-S", "512"]
PER_FOLDER = 256


def read_fixture(fixtures, name):
    with gzip.open(os.path.join(fixtures, name), "rb") as f:
        return f.read()


def laid_card(fixtures, image, size, spacing):
    blobs = [(os.path.basename(name)[:-3], read_fixture(fixtures, name)) for name in FILES]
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
    return laid


def fat32_files(image):
    """Every file of a FAT32 image with 8.3 names: (path, size, runs)."""
    with open(image, "rb") as f:
        data = f.read()
    bps, spc = struct.unpack_from("<HB", data, 11)
    reserved, nfats = struct.unpack_from("<HB", data, 14)
    fat_sectors, root = struct.unpack_from("<I", data, 36)[0], struct.unpack_from("<I", data, 44)[0]
    fat = data[reserved * bps:(reserved + fat_sectors) * bps]
    first_data = (reserved + nfats * fat_sectors) * bps
    cluster_bytes = bps * spc

    def chain(c):
        out = []
        while 2 <= c < 0x0FFFFFF8 and len(out) < len(fat) // 4:
            out.append(c)
            c = struct.unpack_from("<I", fat, c * 4)[0] & 0x0FFFFFFF
        return out

    def offset(c):
        return first_data + (c - 2) * cluster_bytes

    files = []

    def walk(cluster, prefix):
        raw = b"".join(data[offset(c):offset(c) + cluster_bytes] for c in chain(cluster))
        for i in range(0, len(raw), 32):
            e = raw[i:i + 32]
            if e[0] == 0:
                break
            if e[0] == 0xE5 or e[11] == 0x0F or e[11] & 0x08:
                continue
            base, ext = e[:8].decode("ascii").rstrip(), e[8:11].decode("ascii").rstrip()
            if base in (".", ".."):
                continue
            name = prefix + base + ("." + ext if ext else "")
            first = struct.unpack_from("<H", e, 20)[0] << 16 | struct.unpack_from("<H", e, 26)[0]
            if e[11] & 0x10:
                walk(first, name + "/")
                continue
            size = struct.unpack_from("<I", e, 28)[0]
            runs = []
            for c in chain(first)[:(size + cluster_bytes - 1) // cluster_bytes]:
                if runs and runs[-1][0] + runs[-1][1] == offset(c):
                    runs[-1][1] += cluster_bytes
                else:
                    runs.append([offset(c), cluster_bytes])
            files.append((name, size, runs))

    walk(root, "")
    return files


def files_of(folder):
    blobs = []
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        for name in sorted(names):
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                blobs.append((os.path.relpath(path, folder), f.read()))
    if not blobs:
        sys.exit("make_card_image.py: no files in %s" % folder)
    return blobs


def quick_formatted_card(blobs, image, size):
    for tool in ("mkfs.fat", "mcopy"):
        if shutil.which(tool) is None:
            sys.exit("make_card_image.py: %s is not installed (dosfstools, mtools)" % tool)
    if os.path.exists(image):
        os.remove(image)
    subprocess.run(["mkfs.fat", "-C"] + FAT_OPTIONS + [image, str(size // 1024)], check=True, capture_output=True)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    budget = size * 95 // 100
    used, n, folder, sources = 0, 0, 0, {}
    with tempfile.TemporaryDirectory() as work:
        while used < budget:
            folder += 1
            local = os.path.join(work, "D%04d" % folder)
            os.mkdir(local)
            for _ in range(PER_FOLDER):
                name, blob = blobs[n % len(blobs)]
                ext = os.path.splitext(name)[1][1:4].upper()
                leaf = "F%06d.%s" % (n, ext)
                with open(os.path.join(local, leaf), "wb") as f:
                    f.write(blob)
                sources["D%04d/%s" % (folder, leaf)] = name
                used += (len(blob) + 4095) // 4096 * 4096
                n += 1
                if used >= budget:
                    break
            subprocess.run(["mcopy", "-s", "-i", image, local, "::/"], check=True, env=env, capture_output=True)
            shutil.rmtree(local)
    files = fat32_files(image)
    # The quick format: same options on the same image, data left in place.
    subprocess.run(["mkfs.fat"] + FAT_OPTIONS + [image], check=True, capture_output=True)
    return [{"name": name, "source": sources.get(name, ""), "size": fsize, "runs": runs}
            for name, fsize, runs in files]


def main():
    args = sys.argv[1:]
    if args and args[0] == "--quick-formatted" and len(args) == 4:
        blobs = [(name[:-3], read_fixture(args[1], name)) for name in CARD_FILES]
        files = quick_formatted_card(blobs, args[2], int(args[3], 0))
    elif args and args[0] == "--quick-formatted-from" and len(args) == 4:
        files = quick_formatted_card(files_of(args[1]), args[2], int(args[3], 0))
    elif len(args) == 4:
        files = laid_card(args[0], args[1], int(args[2], 0), int(args[3], 0))
    else:
        sys.exit(__doc__)
    print(json.dumps({"files": files}))


if __name__ == "__main__":
    main()
