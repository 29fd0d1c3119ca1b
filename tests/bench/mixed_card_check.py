#!/usr/bin/env python3
"""A quick-formatted memory card holding one real file of every family a
tool writes: the files are copied one after another onto a FAT volume made
by mkfs.fat (512-byte and 4096-byte clusters), the volume is formatted again
(a new FAT and root folder, the data left where it was), then `scan_image`
scans the whole image with the default list of formats and recovers what it
finds. Every file must come back exactly once, byte for byte, with its
family's extension, as a file its checks kept (the driver's JSON line
counts the files their checks rejected apart), and nothing else may come
out but the files that the list names inside a file whose declared size
only claims them (carved as files of their own as well).

    mixed_card_check.py SCAN_IMAGE FIXTURES_DIR

Needs mkfs.fat (dosfstools) and mcopy (mtools), which scripts/setup
installs; a missing one fails the check.
"""
import gzip
import json
import os
import shutil
import subprocess
import sys
import tempfile

# The files: tests/fixtures/mixed_card.txt, one "fixture extension" line
# each, then an "offset:extension" word for each file inside it that its
# declared size only claims (the list and why each file is there, or is
# not, are kept there).
MIXED_CARD_LIST = "mixed_card.txt"


def mixed_card_files(root):
    """The (fixture, extension, [(offset, extension) claimed]) of the mixed
    card's list."""
    files = []
    with open(os.path.join(root, MIXED_CARD_LIST), encoding="utf-8") as f:
        for line in f:
            words = line.split("#", 1)[0].split()
            if len(words) >= 2:
                claimed = [(int(w.split(":")[0]), w.split(":")[1]) for w in words[2:] if ":" in w]
                files.append((words[0], words[1], claimed))
    return files


# Both volumes are FAT16: 24 MiB holds every file with room to spare and
# gives between 4085 and 65524 clusters at both cluster sizes.
VOLUMES = [("512-byte clusters", ["-F", "16", "-s", "1"]), ("4096-byte clusters", ["-F", "16", "-s", "8"])]
VOLUME_KIB = 24 * 1024


def read_fixture(root, relative):
    with open(os.path.join(root, relative), "rb") as f:
        data = f.read()
    return gzip.decompress(data) if relative.endswith(".gz") else data


def run(command, **kwargs):
    done = subprocess.run(command, capture_output=True, **kwargs)
    if done.returncode != 0:
        raise RuntimeError(f"{' '.join(command)}: exit {done.returncode}: {done.stderr.decode(errors='replace').strip()}")
    return done


def check_volume(scan_image, sources, label, options, work):
    """Builds, quick-formats, scans and compares one volume; returns the
    list of problems found."""
    image = os.path.join(work, "card.img")
    dest = os.path.join(work, "out")
    os.mkdir(dest)
    names = []
    for i, (relative, _, data, _) in enumerate(sources):
        name = os.path.join(work, f"F{i:03d}")
        with open(name, "wb") as f:
            f.write(data)
        names.append(name)
    env = dict(os.environ, MTOOLS_SKIP_CHECK="1")
    run(["mkfs.fat", "-C"] + options + [image, str(VOLUME_KIB)])
    # One mcopy for all: files land one after another in table order.
    run(["mcopy", "-i", image] + names + ["::/"], env=env)
    # The quick format: same options on the same image, data left in place.
    run(["mkfs.fat"] + options + [image])
    # The scan's work folder has a fixed name in the temporary folder, where
    # another scan on the machine may hold it: this one gets its own.
    temp = os.path.join(work, "tmp")
    os.mkdir(temp)
    scan = subprocess.run([scan_image, image, dest], capture_output=True, text=True, env=dict(os.environ, TMPDIR=temp))
    problems = []
    if scan.returncode != 0:
        problems.append(f"{label}: scan_image exit {scan.returncode}: {scan.stderr.strip()} {scan.stdout.strip()}")
    lines = scan.stdout.strip().splitlines()
    result = json.loads(lines[-1]) if lines else {}
    # A card of whole files: every one kept, none listed as rejected.
    if result.get("found_rejected", 0) != 0:
        problems.append(f"{label}: {result['found_rejected']} files listed as rejected by their own checks")
    claimed = sum(len(c) for _, _, _, c in sources)
    if result.get("recovered") != len(sources) + claimed:
        problems.append(f"{label}: {result.get('recovered')} files recovered as kept, not {len(sources) + claimed}")
    recovered = []
    for folder, _, files in os.walk(dest):
        for n in sorted(files):
            path = os.path.join(folder, n)
            with open(path, "rb") as f:
                recovered.append((os.path.relpath(path, dest), f.read()))
    matched = set()
    for relative, ext, data, inner in sources:
        # The claimed files: their bytes are the file's from their offset.
        for offset, inner_ext in inner:
            same = [i for i, (p, b) in enumerate(recovered)
                    if i not in matched and b and data[offset:offset + len(b)] == b
                    and os.path.splitext(p)[1] == "." + inner_ext]
            if not same:
                problems.append(f"{label}: missing the .{inner_ext} that {relative} claims at {offset}")
            else:
                matched.add(same[0])
        same = [i for i, (_, b) in enumerate(recovered) if b == data]
        if not same:
            # Name what came back at the place of this file, if anything.
            near = [f"{p} ({len(b)} bytes)" for p, b in recovered if len(b) >= 64 and data.startswith(b[:64])]
            problems.append(f"{label}: missing {relative} ({len(data)} bytes, .{ext})"
                            + (f"; same start as {', '.join(near)}" if near else ""))
            continue
        if len(same) > 1:
            problems.append(f"{label}: {relative} recovered {len(same)} times: "
                            + ", ".join(recovered[i][0] for i in same))
        for i in same:
            matched.add(i)
            got = os.path.splitext(recovered[i][0])[1].lstrip(".")
            if got != ext:
                problems.append(f"{label}: {relative} came back as {recovered[i][0]}, not .{ext}")
    # Nothing else comes back: the files a card's file only claims were
    # matched above, at their offsets.
    for i, (path, b) in enumerate(recovered):
        if i not in matched:
            problems.append(f"{label}: unexpected {path} ({len(b)} bytes)")
    return problems


def main():
    if len(sys.argv) != 3:
        print("usage: mixed_card_check.py SCAN_IMAGE FIXTURES_DIR", file=sys.stderr)
        return 2
    scan_image, root = sys.argv[1], sys.argv[2]
    missing = [t for t in ("mkfs.fat", "mcopy") if shutil.which(t) is None]
    if missing:
        print(f"not installed: {' '.join(missing)} (dosfstools, mtools: scripts/setup installs them)", file=sys.stderr)
        return 1
    sources = [(relative, ext, read_fixture(root, relative), claimed)
               for relative, ext, claimed in mixed_card_files(root)]
    problems = []
    for label, options in VOLUMES:
        with tempfile.TemporaryDirectory() as work:
            problems += check_volume(scan_image, sources, label, options, work)
    total = sum(len(d) for _, _, d, _ in sources)
    print(f"{len(sources)} files, {total} bytes, {len(VOLUMES)} volumes: {len(problems)} problems")
    for p in problems:
        print(p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
