#!/usr/bin/python3
"""A failing source for measuring scans: one read-only file, MOUNT/disk.img,
served through FUSE from an image file, whose reads fail the way a dying
card's do.

    failing_source.py IMAGE MOUNT [options]

Options (any combination):
  --fail-range A:B        reads touching bytes [A, B) fail (EIO)
  --fail-from-offset X    reads touching bytes from X on fail
  --fail-after-seconds S  every read fails from S seconds after the first one
  --fail-from-read N      every read fails from the Nth on (counting from 1)
  --fail-rate R --seed N  each read fails with probability R (fixed seed)
  --bad-sector-rate R --seed N
                          each 512-byte sector is bad with probability R,
                          drawn once (fixed seed): a read touching a bad
                          sector fails, always the same ones, as on a worn
                          card whose bad sectors are scattered
  --bad-runs N --bad-run-sectors MIN:MAX --seed N
                          N runs of adjacent bad sectors, each MIN to MAX
                          sectors long (default 8:256), spread over the
                          image with good sectors between them (fixed
                          seed), as real media fail: in clusters, not one
                          sector here and there
  --bad-sectors-out FILE  writes the bad sectors' numbers there, one a line
  --vanish-in A:B         the first read that starts in bytes [A, B) takes
                          the card away: from then on the file holds
                          nothing (its size says 0) and every read fails,
                          as a card pulled from its reader
  --back-after-seconds S  a card that vanished is back S seconds later, as
                          one put back into its reader
  --shrink-after-seconds S --shrink-to BYTES
                          S seconds after the first read the file holds
                          only BYTES bytes: its size says so and reads past
                          it deliver nothing
  --fail-delay-ms MS[:MAX]
                          a failed read answers only after MS milliseconds
                          (with MAX: a time drawn between MS and MAX for
                          each failed read, fixed seed), as a card retrying
                          a bad sector does
  --stats FILE            written when the file system is unmounted: one
                          JSON line with the reads, the failed reads, the
                          bytes served and the seconds failed reads waited

A read that fails answers EIO for the whole request: the kernel then gives
the reader what earlier requests of the same read delivered, as a device
does. Sizes and offsets may carry K, M or G (powers of 1024).

Runs in the foreground until MOUNT is unmounted (fusermount -u MOUNT).
Needs python3-fusepy (Debian), which bench/failing_source_setup.sh installs.
"""
import argparse
import bisect
import errno
import json
import os
import random
import stat
import sys
import threading
import time

from fusepy import FUSE, FuseOSError, Operations

NAME = "/disk.img"


def size_arg(text):
    units = {"K": 1 << 10, "M": 1 << 20, "G": 1 << 30}
    text = text.strip()
    if text and text[-1].upper() in units:
        return int(text[:-1]) * units[text[-1].upper()]
    return int(text, 0)


def range_arg(text):
    a, b = text.split(":")
    return size_arg(a), size_arg(b)


def delay_arg(text):
    a, _, b = text.partition(":")
    return float(a), float(b) if b else float(a)


def bad_runs(sectors, count, shortest, longest, seed):
    """count runs of shortest..longest adjacent sectors inside `sectors`,
    with at least one good sector between two runs, at places drawn with a
    fixed seed: [(first, end)] in order."""
    draw = random.Random(seed)
    lengths = [draw.randint(shortest, longest) for _ in range(count)]
    spare = sectors - sum(lengths) - max(count - 1, 0)
    if spare < 0:
        sys.exit("failing_source.py: %d runs of up to %d sectors do not fit" % (count, longest))
    # The good sectors between the runs: count + 1 gaps adding up to spare
    # (plus the one sector that keeps two runs apart).
    cuts = sorted(draw.randint(0, spare) for _ in range(count))
    runs, at, last = [], 0, 0
    for i, length in enumerate(lengths):
        at += cuts[i] - last + (1 if i > 0 else 0)
        last = cuts[i]
        runs.append((at, at + length))
        at += length
    return runs


class FailingSource(Operations):
    def __init__(self, image, opts):
        self.fd = os.open(image, os.O_RDONLY)
        self.size = os.fstat(self.fd).st_size
        self.opts = opts
        self.random = random.Random(opts.seed)
        self.delays = random.Random(opts.seed + 1)
        self.vanished_at = None
        self.first_read = None
        self.vanished = False
        self.reads = 0
        self.failed_reads = 0
        self.bytes_served = 0
        self.delay_seconds = 0.0
        self.mutex = threading.Lock()
        # Drawn from a generator of their own, so the same seed fails the
        # same sectors whatever else is asked for.
        self.bad = []
        if opts.bad_sector_rate:
            draw = random.Random(opts.seed)
            self.bad = [s for s in range((self.size + 511) // 512) if draw.random() < opts.bad_sector_rate]
        # Runs of bad sectors: their starts and ends, in order.
        self.runs = []
        if opts.bad_runs:
            self.runs = bad_runs((self.size + 511) // 512, opts.bad_runs, opts.bad_run_sectors[0],
                                 opts.bad_run_sectors[1], opts.seed)
        self.run_starts = [a for a, _ in self.runs]
        if opts.bad_sectors_out:
            with open(opts.bad_sectors_out, "w") as f:
                f.write("".join("%d\n" % s for s in self.bad))
                for a, b in self.runs:
                    f.write("".join("%d\n" % s for s in range(a, b)))

    def elapsed(self):
        return 0.0 if self.first_read is None else time.monotonic() - self.first_read

    def back(self):
        """A card that vanished is back once its time away is over."""
        o = self.opts
        if self.vanished and o.back_after_seconds is not None and \
                time.monotonic() - self.vanished_at >= o.back_after_seconds:
            self.vanished = False

    def current_size(self):
        o = self.opts
        self.back()
        if self.vanished:
            return 0
        if o.shrink_after_seconds is not None and self.first_read is not None and self.elapsed() >= o.shrink_after_seconds:
            return min(self.size, o.shrink_to)
        return self.size

    def fails(self, offset, size):
        o = self.opts
        end = offset + size
        self.back()
        if o.vanish_in and o.vanish_in[0] <= offset < o.vanish_in[1] and self.vanished_at is None:
            self.vanished = True
            self.vanished_at = time.monotonic()
        if self.vanished:
            return True
        if o.fail_range and offset < o.fail_range[1] and end > o.fail_range[0]:
            return True
        if o.fail_from_offset is not None and end > o.fail_from_offset:
            return True
        if o.fail_after_seconds is not None and self.elapsed() >= o.fail_after_seconds:
            return True
        if o.fail_from_read and self.reads >= o.fail_from_read:
            return True
        if o.fail_rate and self.random.random() < o.fail_rate:
            return True
        if self.bad:
            i = bisect.bisect_left(self.bad, offset // 512)
            if i < len(self.bad) and self.bad[i] * 512 < end:
                return True
        if self.runs:
            # The last run that starts before the read's end.
            i = bisect.bisect_right(self.run_starts, (end - 1) // 512) - 1
            if i >= 0 and self.runs[i][1] * 512 > offset:
                return True
        return False

    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o555, st_nlink=2)
        if path == NAME:
            with self.mutex:
                return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=self.current_size())
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", NAME[1:]]

    def open(self, path, flags):
        if path != NAME:
            raise FuseOSError(errno.ENOENT)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return 0

    def read(self, path, size, offset, fh):
        with self.mutex:
            if self.first_read is None:
                self.first_read = time.monotonic()
            self.reads += 1
            failed = self.fails(offset, size)
            delay = 0.0
            if failed:
                self.failed_reads += 1
                low, high = self.opts.fail_delay_ms
                delay = low if high <= low else self.delays.uniform(low, high)
                self.delay_seconds += delay / 1000.0
            limit = self.current_size()
        if failed:
            if delay:
                time.sleep(delay / 1000.0)
            raise FuseOSError(errno.EIO)
        if offset >= limit:
            return b""
        data = os.pread(self.fd, min(size, limit - offset), offset)
        with self.mutex:
            self.bytes_served += len(data)
        return data

    def destroy(self, path):
        if self.opts.stats:
            with open(self.opts.stats, "w") as f:
                f.write(json.dumps({"reads": self.reads, "failed_reads": self.failed_reads,
                                    "bytes_served": self.bytes_served,
                                    "delay_seconds": round(self.delay_seconds, 3)}) + "\n")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("image")
    p.add_argument("mount")
    p.add_argument("--fail-range", type=range_arg)
    p.add_argument("--fail-from-offset", type=size_arg)
    p.add_argument("--fail-after-seconds", type=float)
    p.add_argument("--fail-from-read", type=int, default=0)
    p.add_argument("--fail-rate", type=float, default=0.0)
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--bad-sector-rate", type=float, default=0.0)
    p.add_argument("--bad-runs", type=int, default=0)
    p.add_argument("--bad-run-sectors", type=range_arg, default=(8, 256))
    p.add_argument("--bad-sectors-out")
    p.add_argument("--vanish-in", type=range_arg)
    p.add_argument("--back-after-seconds", type=float)
    p.add_argument("--shrink-after-seconds", type=float)
    p.add_argument("--shrink-to", type=size_arg, default=0)
    p.add_argument("--fail-delay-ms", type=delay_arg, default=(0.0, 0.0))
    p.add_argument("--stats")
    opts = p.parse_args()
    # Every read reaches this process (direct_io) and the size is asked
    # afresh each time (no attribute caching), as a device's would be.
    FUSE(FailingSource(opts.image, opts), opts.mount, foreground=True, ro=True, nothreads=True,
         direct_io=True, attr_timeout=0, entry_timeout=0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
