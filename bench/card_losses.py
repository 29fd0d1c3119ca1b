#!/usr/bin/env python3
"""Counts what a scan of a card with bad sectors lost: the files of the card
(bench/make_card_image.py --quick-formatted) that lie inside the scanned
image, those holding a bad sector, and the files holding none that did not
come back byte for byte from scan_image's recovery, by kind. A file's bad
sectors are those under its bytes; "in_slack" counts the files whose bytes
hold none but whose last 4096-byte cluster does (behind the file's end).
Copies of one fixture are told apart by count: n clean copies need n
identical recovered files.

    card_losses.py CARD_JSON BAD_SECTORS IMAGE_SIZE DEST

BAD_SECTORS: one sector number a line (bench/failing_source.py
--bad-sectors-out). Prints one JSON line.
"""
import bisect
import collections
import gzip
import hashlib
import json
import os
import sys


def main():
    card_json, bad_path, image_size, dest = sys.argv[1], sys.argv[2], int(sys.argv[3], 0), sys.argv[4]
    with open(card_json) as f:
        files = json.load(f)["files"]
    with open(bad_path) as f:
        bad = sorted(int(line) for line in f if line.strip())

    def holds_bad(first, end):
        i = bisect.bisect_left(bad, first // 512)
        return i < len(bad) and bad[i] * 512 < end

    recovered = collections.Counter()
    for root, _, names in os.walk(dest):
        for n in names:
            with open(os.path.join(root, n), "rb") as f:
                recovered[hashlib.sha1(f.read()).hexdigest()] += 1

    inside = [f for f in files if f["runs"] and f["runs"][-1][0] + f["runs"][-1][1] <= image_size]
    digest_of = {}
    clean = collections.defaultdict(list)  # digest -> clean files
    with_bad = in_slack = 0
    for f in inside:
        left, hit = f["size"], False
        for off, length in f["runs"]:
            used = min(left, length)
            if holds_bad(off, off + used):
                hit = True
            left -= used
        if hit:
            with_bad += 1
            continue
        off, length = f["runs"][-1]
        slack = holds_bad(off, off + length)
        src = f["source"]
        if src not in digest_of:
            with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures",
                                   src + ".gz"), "rb") as g:
                digest_of[src] = hashlib.sha1(gzip.decompress(g.read())).hexdigest()
        clean[digest_of[src]].append((f, slack))
        in_slack += slack

    lost = collections.Counter()
    lost_slack = 0
    for digest, group in clean.items():
        missing = len(group) - recovered.get(digest, 0)
        if missing > 0:
            kind = group[0][0]["source"].rsplit(".", 1)[-1]
            lost[kind] += missing
            # Charge the losses to the copies with bad sectors behind their end first.
            lost_slack += min(missing, sum(1 for _, s in group if s))
    print(json.dumps({"files_inside": len(inside), "holding_bad_sectors": with_bad,
                      "clean": sum(len(g) for g in clean.values()), "clean_with_bad_slack": in_slack,
                      "clean_lost": sum(lost.values()), "clean_lost_with_bad_slack": lost_slack,
                      "clean_lost_by_kind": dict(sorted(lost.items())), "bad_sectors": sum(1 for s in bad if s * 512 < image_size)}))


if __name__ == "__main__":
    main()
