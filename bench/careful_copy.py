#!/usr/bin/env python3
"""What a careful disk copy of a failing card would cost on the same map of
bad sectors as a measured scan, counted, not run: the card is read in
64 KiB pieces, and each piece whose read fails is read again sector by
sector (the bad sectors failing once each). The scan's own reads come from
the failing source's stats (bench/failing_source.py --stats), so both sit
side by side in one run, priced by the same model: every read costs
READ_MS milliseconds and a failed read FAIL_MS more (defaults 1 and 20, a
card that retries a bad sector for about 20 ms).

    careful_copy.py BAD_SECTORS IMAGE_SIZE [SOURCE_STATS]

BAD_SECTORS: one sector number a line (bench/failing_source.py
--bad-sectors-out). With SOURCE_STATS the scan's reads are priced too.
Prints one JSON line.
"""
import json
import os
import sys

PIECE = 64 * 1024
SECTOR = 512
READ_MS = float(os.environ.get("READ_MS", "1"))
FAIL_MS = float(os.environ.get("FAIL_MS", "20"))


def modelled_seconds(reads, failed):
    return round((reads * READ_MS + failed * FAIL_MS) / 1000.0, 1)


def main():
    bad_path, image_size = sys.argv[1], int(sys.argv[2], 0)
    with open(bad_path) as f:
        bad = {int(line) for line in f if line.strip()}
    bad = {s for s in bad if s * SECTOR < image_size}
    per_piece = {}
    for s in bad:
        per_piece[s * SECTOR // PIECE] = per_piece.get(s * SECTOR // PIECE, 0) + 1
    pieces = (image_size + PIECE - 1) // PIECE
    reads, failed = pieces, len(per_piece)
    for p in per_piece:
        first = p * PIECE
        reads += (min(first + PIECE, image_size) - first + SECTOR - 1) // SECTOR
        failed += per_piece[p]
    out = {"bad_sectors": len(bad), "copy_reads": reads, "copy_failed_reads": failed,
           "copy_modelled_s": modelled_seconds(reads, failed)}
    if len(sys.argv) > 3:
        with open(sys.argv[3]) as f:
            stats = json.loads(f.read())
        out.update({"scan_reads": stats["reads"], "scan_failed_reads": stats["failed_reads"],
                    "scan_modelled_s": modelled_seconds(stats["reads"], stats["failed_reads"])})
        if bad:
            out["scan_failed_per_bad"] = round(stats["failed_reads"] / len(bad), 2)
            out["copy_failed_per_bad"] = round(failed / len(bad), 2)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
