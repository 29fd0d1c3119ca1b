#!/usr/bin/env python3
"""A reused card: what a claim may hide.

    stale_card.py make FIXTURES_DIR IMAGE SIZE [NEWER_PER_HEAD] > TRUTH_JSON
    stale_card.py count TRUTH_JSON LIST_JSON

make writes a quick-formatted FAT32 card of SIZE bytes (4096-byte clusters,
as bench/make_card_image.py makes them) filled to about 90% with real files
copied by mcopy, in the order a camera or a user would write them, and then
formatted again. Among them, before every few newer files, lies what is
left of an older, longer file: its first cluster(s) only (the heads in
tests/fixtures/formats/stale, cut from files written by tar, ar, dpkg-deb,
sox, cwebp, flac with mid3v2, ffmpeg, LibreOffice and xorriso), whose
header still declares the whole old size; and, as controls, whole
containers whose own structure holds other files (a tar of a JPEG, an ISO
image of a JPEG, an installer holding a BMP, an MJPEG movie and AVI, a zip
of stored JPEGs). The truth lists every file with its cluster runs.

count reads the truth and scan_image --list's output and prints one JSON
line:
- files: the card's files; whole: those that an entry starting at their
  first byte gives back exactly (same size, same runs); heads and controls
  are counted apart from the newer files;
- inside_other: newer files whose first byte lies inside another entry's
  extent; of those, listed_themselves: how many an entry of their own
  starts at (the rest are hidden);
- entries, listed_bytes: what the scan listed and the bytes it would write;
  extra_entries: entries that start at no file's first byte (pieces inside
  containers, noise).
"""
import bisect
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_card_image  # noqa: E402

HEADS = [
    "formats/stale/ar_head.a.gz",
    "formats/stale/cwebp_head.webp.gz",
    "formats/stale/dpkg_head.deb.gz",
    "formats/stale/exiftool_head.jpg.gz",
    "formats/stale/ffmpeg_faststart_head.mov.gz",
    "formats/stale/ffmpeg_head.mkv.gz",
    "formats/stale/ffmpeg_mdat_head.mov.gz",
    "formats/stale/ffmpeg_mjpeg_head.avi.gz",
    "formats/stale/gcab_head.cab.gz",
    "formats/stale/gnutar_cut_at_member.tar.gz",
    "formats/stale/gnutar_head.tar.gz",
    "formats/stale/gs_head.pdf.gz",
    "formats/stale/im_head.ico.gz",
    "formats/stale/im_head.png.gz",
    "formats/stale/im_head.psd.gz",
    "formats/stale/im_head.tif.gz",
    "formats/stale/metaflac_picture_head.flac.gz",
    "formats/stale/mid3v2_cover_head.mp3.gz",
    "formats/stale/mid3v2_flac_head.flac.gz",
    "formats/stale/par2_head.par2.gz",
    "formats/stale/pax_head.tar.gz",
    "formats/stale/soffice_head.doc.gz",
    "formats/stale/sox_head.wav.gz",
    "formats/stale/ustar_head.tar.gz",
    "formats/stale/xorriso_head.iso.gz",
    "formats/stale/zip_head.zip.gz",
]

CONTROLS = [
    "formats/held/gnutar_jpeg_member.tar.gz",
    "formats/held/xorriso_jpeg.iso.gz",
    "formats/held/wixl_binary_bmp.msi.gz",
    "formats/ffmpeg_mjpeg.mov.gz",
    "formats/ffmpeg_mjpeg_pcm.avi.gz",
    "formats/info_zip_stored_jpeg.zip.gz",
]

# Newer files between two heads: a card that was reused now and then.
NEWER_PER_HEAD = 300


def fat_options(size):
    """make_card_image's FAT32 options, with clusters small enough that a
    card below about 300 MiB still has the 65,525 clusters FAT32 needs
    (mtools refuses to write to one with fewer)."""
    opts = list(make_card_image.FAT_OPTIONS)
    spc = int(opts[opts.index("-s") + 1])
    while spc > 1 and size // (512 * spc) < 66000:
        spc //= 2
    opts[opts.index("-s") + 1] = str(spc)
    return opts


def make(fixtures, image, size, per_head=NEWER_PER_HEAD):
    for tool in ("mkfs.fat", "mcopy"):
        if shutil.which(tool) is None:
            sys.exit("stale_card.py: %s is not installed (dosfstools, mtools)" % tool)
    read = lambda name: make_card_image.read_fixture(fixtures, name)  # noqa: E731
    newer = [(n[:-3], read(n)) for n in make_card_image.CARD_FILES]
    heads = [(n[:-3], read(n)) for n in HEADS]
    controls = [(n[:-3], read(n)) for n in CONTROLS]
    if os.path.exists(image):
        os.remove(image)
    opts = fat_options(size)
    subprocess.run(["mkfs.fat", "-C"] + opts + [image, str(size // 1024)], check=True, capture_output=True)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    budget = size * 90 // 100
    used, n, kinds = 0, 0, {}
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "DCIM")
        os.mkdir(folder)
        order = []
        i = 0
        while used < budget:
            # A head, then newer files; now and then a whole container.
            batch = []
            if i % per_head == 0:
                batch.append(("head", heads[(i // per_head) % len(heads)]))
            if i % (per_head // 2 or 1) == 1:
                batch.append(("control", controls[(i // (per_head // 2 or 1)) % len(controls)]))
            batch.append(("newer", newer[i % len(newer)]))
            for _, (_, blob) in batch:
                used += (len(blob) + 4095) // 4096 * 4096
            order += batch
            i += 1
        # Write in that order, one file at a time so clusters follow each
        # other in writing order (mcopy allocates the next free cluster).
        names = []
        for kind, (name, blob) in order:
            leaf = "F%06d.%s" % (n, os.path.splitext(name)[1][1:4].upper() or "BIN")
            with open(os.path.join(folder, leaf), "wb") as f:
                f.write(blob)
            kinds["DCIM/" + leaf] = (kind, name)
            names.append(leaf)
            n += 1
        subprocess.run(["mmd", "-i", image, "::/DCIM"], check=True, env=env, capture_output=True)
        # mcopy copies a list of files in the order given.
        for chunk in range(0, len(names), 500):
            part = [os.path.join(folder, x) for x in names[chunk:chunk + 500]]
            subprocess.run(["mcopy", "-i", image] + part + ["::/DCIM/"], check=True, env=env, capture_output=True)
    files = make_card_image.fat32_files(image)
    subprocess.run(["mkfs.fat"] + opts + [image], check=True, capture_output=True)
    out = []
    for name, fsize, runs in files:
        kind, source = kinds.get(name, ("other", ""))
        out.append({"name": name, "kind": kind, "source": source, "size": fsize, "runs": runs})
    return out


def cut_runs(runs, size):
    out, left = [], size
    for off, length in runs:
        if left <= 0:
            break
        n = min(left, length)
        out.append([off, n])
        left -= n
    return out


def merge(runs):
    out = []
    for off, length in runs:
        if out and out[-1][0] + out[-1][1] == off:
            out[-1][1] += length
        else:
            out.append([off, length])
    return out


def count(truth_path, list_path):
    with open(truth_path) as f:
        files = json.load(f)["files"]
    entries = []
    with open(list_path) as f:
        for line in f:
            if line.strip():
                entries.append(json.loads(line))
    by_start = {}
    for e in entries:
        if e["runs"]:
            by_start.setdefault(e["runs"][0][0], []).append(e)
    starts = set()
    stats = {"files": {}, "whole": {}}
    hidden_names = []
    inside_other = listed_themselves = 0
    # Extents of entries as sorted intervals (first run's start to the last
    # run's end; runs of a file on a sequentially written card are one).
    extents = sorted((e["runs"][0][0], e["runs"][-1][0] + e["runs"][-1][1]) for e in entries if e["runs"])
    ext_starts = [a for a, _ in extents]
    for fl in files:
        if not fl["runs"] or fl["size"] == 0:
            continue
        kind = fl["kind"]
        first = fl["runs"][0][0]
        starts.add(first)
        stats["files"][kind] = stats["files"].get(kind, 0) + 1
        want = merge(cut_runs(fl["runs"], fl["size"]))
        whole = any(not e["rejected"] and not e["cut"] and e["size"] == fl["size"] and merge(e["runs"]) == want
                    for e in by_start.get(first, []))
        if whole:
            stats["whole"][kind] = stats["whole"].get(kind, 0) + 1
        if kind != "newer":
            continue
        # Inside another entry: one that starts before this file and ends
        # after its first byte.
        i = bisect.bisect_left(ext_starts, first)
        inside = any(a < first < b for a, b in extents[:i])
        if inside:
            inside_other += 1
            if first in by_start:
                listed_themselves += 1
            else:
                hidden_names.append(fl["source"])
    stats["inside_other"] = inside_other
    stats["listed_themselves"] = listed_themselves
    stats["hidden"] = sorted(set(hidden_names))[:20]
    stats["entries"] = len(entries)
    stats["listed_bytes"] = sum(e["size"] for e in entries)
    stats["extra_entries"] = sum(1 for e in entries if e["runs"] and e["runs"][0][0] not in starts)
    return stats


def main():
    a = sys.argv[1:]
    if len(a) in (4, 5) and a[0] == "make":
        per_head = int(a[4]) if len(a) == 5 else NEWER_PER_HEAD
        print(json.dumps({"files": make(a[1], a[2], int(a[3], 0), per_head)}))
    elif len(a) == 3 and a[0] == "count":
        print(json.dumps(count(a[1], a[2]), sort_keys=True))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
