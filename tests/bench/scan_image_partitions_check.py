#!/usr/bin/env python3
"""Checks `scan_image --partitions IMAGE` on tool-made disks: one JSON object
a line with exactly the keys kind, number, offset, size, type, fs and label;
the whole disk first, then each partition that `sfdisk --json` reported for
the image (the committed .sfdisk.json beside it), at the byte offset and
size it reported, named with the file system and label the volume was made
with; an image that cannot be read gives exit 1 and a wrong call exit 2.

usage: scan_image_partitions_check.py SCAN_IMAGE UNPACKED_FIXTURES SOURCE_FIXTURES"""
import json
import os
import re
import subprocess
import sys
import tempfile

scan_image, unpacked, sources = sys.argv[1:4]

# Per image: the table kind's name, the type it names the whole disk by
# (its record has no type of the table), then per partition number the type
# name, file system and label the program shows (partitions sfdisk lists but
# this table leaves out are an error).
CASES = {
    "gpt_sgdisk_8300ext4_8300xfs_8300btrfs_8200swap_8300swap_8309luks2_488m": ("EFI GPT", "Unknown", {
        1: ("Linux filesys. data", "ext4", "GPTEXT4"),
        2: ("Linux filesys. data", "XFS 5", "GPTXFS"),
        3: ("Linux filesys. data", "btrfs", "GPTBTRFS"),
        4: ("Linux Swap", "Linux SWAP 2", ""),
        5: ("Linux filesys. data", "Linux SWAP 2", ""),
        # The LUKS type has no name in the program's table of types.
        6: ("Unknown", "Linux LUKS", ""),
    }),
    # An extended partition and its logical ones; the chain's links are not
    # listed.
    "mbr_sfdisk_p1ext4_p2ntfsboot_ext_l5ext2_l6ext3_96m": ("Intel", "No partition", {
        1: ("Linux", "ext4", "MBREXT4"),
        2: ("HPFS - NTFS", "NTFS", "MBRNTFS"),
        3: ("extended", "Unknown", ""),
        5: ("Linux", "ext2", "L5EXT2"),
        6: ("Linux", "ext3", "L6EXT3"),
    }),
}

errors = []
# Every run gets a temporary folder of its own, as any scan_image run the
# tests make.
work = tempfile.TemporaryDirectory()
temp = os.path.join(work.name, "tmp")
os.mkdir(temp)


def run(*args):
    return subprocess.run([scan_image, *args], capture_output=True, text=True, env=dict(os.environ, TMPDIR=temp))


for name, (kind, whole_type, parts) in CASES.items():
    image = os.path.join(unpacked, "partition", name + ".img")
    with open(os.path.join(sources, "partition", name + ".sfdisk.json")) as f:
        table = json.load(f)["partitiontable"]
    ss = table["sectorsize"]
    got = run("--partitions", image)
    if got.returncode != 0:
        errors.append(f"{name}: exit {got.returncode}: {got.stderr.strip()}")
        continue
    rows = [json.loads(line) for line in got.stdout.splitlines()]
    for i, r in enumerate(rows):
        if sorted(r) != ["fs", "kind", "label", "number", "offset", "size", "type"]:
            errors.append(f"{name}: row {i}: keys {sorted(r)}")
    want = [{"kind": kind, "number": None, "offset": 0, "size": os.path.getsize(image), "type": whole_type,
             "fs": "Unknown", "label": "Whole disk"}]
    for p in sorted(table["partitions"], key=lambda p: p["start"]):
        number = int(re.search(r"(\d+)$", p["node"]).group(1))
        if number not in parts:
            errors.append(f"{name}: partition {number} has no expected row")
            continue
        type_name, fs, label = parts[number]
        want.append({"kind": kind, "number": number, "offset": p["start"] * ss, "size": p["size"] * ss,
                     "type": type_name, "fs": fs, "label": label})
    if rows != want:
        errors.append(f"{name}:\n  got  " + "\n       ".join(map(json.dumps, rows)) +
                      "\n  want " + "\n       ".join(map(json.dumps, want)))
    print(f"{name}: {len(rows)} rows")

# An image that is not there, and calls without one image.
missing = run("--partitions", os.path.join(work.name, "no-such.img"))
if missing.returncode != 1 or "cannot open" not in missing.stderr:
    errors.append(f"missing image: exit {missing.returncode}, said {missing.stderr.strip()!r}")
for args in (["--partitions"], ["--partitions", "a.img", "b.img"]):
    usage = run(*args)
    if usage.returncode != 2:
        errors.append(f"{args}: exit {usage.returncode}, not 2")

work.cleanup()
for e in errors:
    print(e, file=sys.stderr)
sys.exit(1 if errors else 0)
