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
  --bad-sectors-out FILE  writes the bad sectors' numbers there, one a line
  --vanish-in A:B         the first read that starts in bytes [A, B) takes
                          the card away: from then on the file holds
                          nothing (its size says 0) and every read fails,
                          as a card pulled from its reader
  --shrink-after-seconds S --shrink-to BYTES
                          S seconds after the first read the file holds
                          only BYTES bytes: its size says so and reads past
                          it deliver nothing
  --fail-delay-ms MS      a failed read answers only after MS milliseconds,
                          as a card retrying a bad sector does
  --stats FILE            written when the file system is unmounted: one
                          JSON line with the reads, the failed reads and
                          the bytes served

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


class FailingSource(Operations):
    def __init__(self, image, opts):
        self.fd = os.open(image, os.O_RDONLY)
        self.size = os.fstat(self.fd).st_size
        self.opts = opts
        self.random = random.Random(opts.seed)
        self.first_read = None
        self.vanished = False
        self.reads = 0
        self.failed_reads = 0
        self.bytes_served = 0
        self.mutex = threading.Lock()
        # Drawn from a generator of their own, so the same seed fails the
        # same sectors whatever else is asked for.
        self.bad = []
        if opts.bad_sector_rate:
            draw = random.Random(opts.seed)
            self.bad = [s for s in range((self.size + 511) // 512) if draw.random() < opts.bad_sector_rate]
        if opts.bad_sectors_out:
            with open(opts.bad_sectors_out, "w") as f:
                f.write("".join("%d\n" % s for s in self.bad))

    def elapsed(self):
        return 0.0 if self.first_read is None else time.monotonic() - self.first_read

    def current_size(self):
        o = self.opts
        if self.vanished:
            return 0
        if o.shrink_after_seconds is not None and self.first_read is not None and self.elapsed() >= o.shrink_after_seconds:
            return min(self.size, o.shrink_to)
        return self.size

    def fails(self, offset, size):
        o = self.opts
        end = offset + size
        if o.vanish_in and o.vanish_in[0] <= offset < o.vanish_in[1]:
            self.vanished = True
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
            if failed:
                self.failed_reads += 1
            limit = self.current_size()
        if failed:
            if self.opts.fail_delay_ms:
                time.sleep(self.opts.fail_delay_ms / 1000.0)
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
                                    "bytes_served": self.bytes_served}) + "\n")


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
    p.add_argument("--bad-sectors-out")
    p.add_argument("--vanish-in", type=range_arg)
    p.add_argument("--shrink-after-seconds", type=float)
    p.add_argument("--shrink-to", type=size_arg, default=0)
    p.add_argument("--fail-delay-ms", type=float, default=0.0)
    p.add_argument("--stats")
    opts = p.parse_args()
    # Every read reaches this process (direct_io) and the size is asked
    # afresh each time (no attribute caching), as a device's would be.
    FUSE(FailingSource(opts.image, opts), opts.mount, foreground=True, ro=True, nothreads=True,
         direct_io=True, attr_timeout=0, entry_timeout=0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
