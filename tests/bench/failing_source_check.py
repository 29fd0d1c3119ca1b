#!/usr/bin/env python3
"""Scans of failing sources served through FUSE (bench/failing_source.py),
checked through `scan_image`'s exit status and JSON line, and through the
reads the source answered (never through time):

- an unreadable zone inside a card: the files around it come back whole,
  the zone is counted to the byte, few reads fail, and the exit status says
  part of the source could not be read;
- a card dead from its first read: a lost source after a bounded number of
  failed reads, whatever its size in sectors;
- a card that shrinks to half before the scan: the half that went is
  counted unreadable instead of passing for a complete scan;
- a card pulled out in the middle of the scan and put back a second later:
  the scan waits for it and goes on from where it stopped, to its end:
  complete, nothing unreadable, every file listed and recovered whole, the
  read that found it gone counted as a failed read;
- a card failing in 48 runs of 8 to 256 adjacent bad sectors: read to its
  end, not taken for lost, every file that holds no bad sector back whole,
  the unreadable count the runs (and at most the gaps between runs that lie
  closer together than the reader leaves unchecked inside a failing area),
  a bounded number of failed reads per run.

    failing_source_check.py SCAN_IMAGE FIXTURES_DIR

Exits 77 (skipped) where FUSE cannot run: no /dev/fuse, no python3-fusepy
(scripts/setup installs it) or a mount that is refused.
"""
import collections
import gzip
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(HERE, "..", "..", "bench")
SKIP = 77
SYSTEM_PYTHON = "/usr/bin/python3"  # the one Debian's python3-fusepy is for

# Picture files carved to their exact size by their own tests.
FILES = ["formats/cjpeg_baseline.jpg.gz", "formats/im_rgb8_big.png.gz", "formats/cjpeg_progressive.jpg.gz"]


def fuse_usable():
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    if subprocess.run([SYSTEM_PYTHON, "-c", "import fusepy"], capture_output=True).returncode != 0:
        return "python3-fusepy is not installed"
    if subprocess.run(["sh", "-c", "command -v fusermount"], capture_output=True).returncode != 0:
        return "no fusermount"
    return None


def make_card(fixtures, path, size, spacing):
    """A card of zeros with the picture files laid at every `spacing` bytes;
    returns [(offset, bytes)]."""
    blobs = []
    for name in FILES:
        with gzip.open(os.path.join(fixtures, name), "rb") as f:
            blobs.append(f.read())
    laid = []
    with open(path, "wb") as out:
        out.truncate(size)
        at, i = 4096, 0
        while at + len(blobs[i % len(blobs)]) < size:
            out.seek(at)
            out.write(blobs[i % len(blobs)])
            laid.append((at, blobs[i % len(blobs)]))
            at += spacing
            i += 1
    return laid


class Mount:
    """Serves an image through failing_source.py while in a `with` block."""

    def __init__(self, work, image, args):
        self.mnt = os.path.join(work, "mnt")
        self.stats_path = os.path.join(work, "stats.json")
        os.makedirs(self.mnt, exist_ok=True)
        if os.path.exists(self.stats_path):
            os.remove(self.stats_path)
        self.proc = subprocess.Popen([SYSTEM_PYTHON, os.path.join(BENCH, "failing_source.py"), image, self.mnt,
                                      "--stats", self.stats_path] + args, stderr=subprocess.PIPE)
        self.disk = os.path.join(self.mnt, "disk.img")

    def __enter__(self):
        # The file appears once FUSE serves it; a refused mount ends the
        # process instead.
        while not os.path.exists(self.disk):
            if self.proc.poll() is not None:
                raise RuntimeError("mount refused: " + self.proc.stderr.read().decode(errors="replace"))
            time.sleep(0.02)
        return self

    def __exit__(self, *exc):
        subprocess.run(["fusermount", "-u", self.mnt], check=False)
        self.proc.wait()
        with open(self.stats_path) as f:
            self.stats = json.loads(f.read())
        return False


def scan(scan_image, disk, work, args=()):
    dest = tempfile.mkdtemp(dir=work)
    env = dict(os.environ, TMPDIR=tempfile.mkdtemp(dir=work))
    r = subprocess.run([scan_image] + list(args) + [disk, dest], capture_output=True, text=True, env=env)
    line = r.stdout.strip().splitlines()[-1] if r.stdout.strip() else "{}"
    return r.returncode, json.loads(line), dest, r.stderr


def recovered_bytes(dest):
    """The files written under dest, by content, with how many of each."""
    out = collections.Counter()
    for root, _, files in os.walk(dest):
        for name in files:
            with open(os.path.join(root, name), "rb") as f:
                out[f.read()] += 1
    return out


def missing_copies(wanted, got):
    """How many of the wanted contents (a list, copies repeated) have no
    recovered file of their own."""
    need = collections.Counter(wanted)
    return sum(max(0, n - got[data]) for data, n in need.items())


def main():
    scan_image, fixtures = sys.argv[1], sys.argv[2]
    why = fuse_usable()
    if why:
        print("failing_source_check: skipped: " + why)
        return SKIP
    failures = []

    def check(ok, what):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as work:
        card = os.path.join(work, "card.img")
        size = 16 << 20
        laid = make_card(fixtures, card, size, 512 << 10)
        zone = (6 << 20, 8 << 20)
        try:
            with Mount(work, card, ["--fail-range", "%d:%d" % zone]) as m:
                status, result, dest, err = scan(scan_image, m.disk, work)
        except RuntimeError as e:
            print("failing_source_check: skipped: %s" % e)
            return SKIP
        check(status == 5, "zone: exit status %d, not 5 (%s)" % (status, err.strip()))
        check(result.get("unreadable_bytes") == zone[1] - zone[0],
              "zone: unreadable_bytes %s, not %d" % (result.get("unreadable_bytes"), zone[1] - zone[0]))
        check(result.get("source_lost") is False, "zone: the source was reported lost")
        check(m.stats["failed_reads"] < 100, "zone: %d failed reads" % m.stats["failed_reads"])
        got = recovered_bytes(dest)
        outside = [data for at, data in laid if at + len(data) <= zone[0] or at >= zone[1]]
        missing = missing_copies(outside, got)
        check(not missing, "zone: %d of the %d files outside the zone did not come back whole" %
              (missing, len(outside)))

        with Mount(work, card, ["--fail-from-read", "1"]) as m:
            status, result, dest, err = scan(scan_image, m.disk, work)
        check(status == 1, "dead: exit status %d, not 1" % status)
        check(result.get("source_lost") is True, "dead: not reported lost: %s" % result)
        check(result.get("scan_complete") is False, "dead: reported complete")
        check(m.stats["failed_reads"] < 200, "dead: %d failed reads" % m.stats["failed_reads"])
        check(not recovered_bytes(dest), "dead: files were written")

        # Shrunk to half before the scan reads it: the size the scan took
        # when it opened the file no longer holds.
        with Mount(work, card, ["--shrink-after-seconds", "0", "--shrink-to", str(size // 2)]) as m:
            status, result, dest, err = scan(scan_image, m.disk, work)
        check(status in (1, 5), "shrinks: exit status %d, neither 1 nor 5" % status)
        if status == 5:
            check(result.get("unreadable_bytes") == size // 2,
                  "shrinks: unreadable_bytes %s, not %d" % (result.get("unreadable_bytes"), size // 2))
        check(m.stats["failed_reads"] < 200, "shrinks: %d failed reads" % m.stats["failed_reads"])

        # Pulled out at the first read from 12 MiB on, in the carving pass
        # (the discovery pass stops after ten headers, within the first
        # 5 MiB, and listing the disk reads only near its start and end),
        # and put back a second later: the scan waits for it and reads on.
        gone_at = 12 << 20
        with Mount(work, card, ["--vanish-in", "%d:%d" % (gone_at, gone_at + (1 << 20)),
                                "--back-after-seconds", "1"]) as m:
            status, result, dest, err = scan(scan_image, m.disk, work, ["--wait-for-source", "60"])
        check(status == 0, "vanishes: exit status %d, not 0 (%s)" % (status, err.strip()))
        check(result.get("source_lost") is False and result.get("scan_complete") is True,
              "vanishes: not read to its end: %s" % result)
        check(result.get("unreadable_bytes") == 0, "vanishes: unreadable_bytes %s" % result.get("unreadable_bytes"))
        check(1 <= result.get("failed_reads", 0) < 10, "vanishes: failed_reads %s" % result.get("failed_reads"))
        check(result.get("found", {}).get("picture") == len(laid),
              "vanishes: %s pictures listed, not %d" % (result.get("found", {}).get("picture"), len(laid)))
        got = recovered_bytes(dest)
        missing = missing_copies([data for _, data in laid], got)
        check(not missing, "vanishes: %d of the %d files did not come back whole" % (missing, len(laid)))

        # Failing in runs: 48 of them, 8 to 256 sectors each, at places drawn
        # with a fixed seed, on a card of pictures every 512 KiB.
        runs_card = os.path.join(work, "runs.img")
        runs_size = 64 << 20
        runs_laid = make_card(fixtures, runs_card, runs_size, 512 << 10)
        bad_path = os.path.join(work, "bad.txt")
        with Mount(work, runs_card, ["--bad-runs", "48", "--seed", "7", "--bad-sectors-out", bad_path]) as m:
            status, result, dest, err = scan(scan_image, m.disk, work)
        with open(bad_path) as f:
            bad = set(int(line) for line in f if line.strip())
        check(status == 5, "runs: exit status %d, not 5 (%s)" % (status, err.strip()))
        check(result.get("source_lost") is False and result.get("scan_complete") is True,
              "runs: not read to its end: %s" % result)
        unreadable = result.get("unreadable_bytes", 0)
        check(len(bad) * 512 <= unreadable <= len(bad) * 512 + (1 << 20),
              "runs: unreadable_bytes %d, against %d bad sectors" % (unreadable, len(bad)))
        check(m.stats["failed_reads"] < 12 * 48, "runs: %d failed reads for 48 runs" % m.stats["failed_reads"])
        got = recovered_bytes(dest)
        clean = [data for at, data in runs_laid
                 if not any(s in bad for s in range(at // 512, (at + len(data) + 511) // 512))]
        missing = missing_copies(clean, got)
        check(clean and not missing, "runs: %d of the %d files without a bad sector did not come back whole" %
              (missing, len(clean)))

    for f in failures:
        print("failing_source_check: " + f)
    print("failing_source_check: %d passed, %d failed" % (5 - len(set(f.split(":")[0] for f in failures)),
                                                        len(set(f.split(":")[0] for f in failures))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
