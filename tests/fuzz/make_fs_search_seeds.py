#!/usr/bin/env python3
# Writes the seed corpus of fs_search_fuzz from the file-system fixtures:
# each seed is the image's first 128 KiB followed by its last 8 KiB (the
# fuzz target's input layout), with trailing zero bytes cut, since the
# target reads missing input as zeros. The seeds are committed packed as
# fs_search_seeds.tar.xz; the tests unpack them into the build tree.
import glob, gzip, io, os, struct, tarfile

HEAD, TAIL = 128 * 1024, 8 * 1024
here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, '..', 'fixtures', 'fs')
seeds = []

for path in sorted(glob.glob(os.path.join(fixtures, '*.sparse.gz'))):
    data = gzip.open(path).read()
    assert data[:8] == b'TVSPARSE'
    size = struct.unpack_from('<Q', data, 8)[0]
    head, tail = bytearray(HEAD), bytearray(TAIL)
    tail_start = max(size - TAIL, 0)
    pos = 16
    while True:
        off, n = struct.unpack_from('<QI', data, pos)
        pos += 12
        if n == 0:
            break
        run = data[pos:pos + n]
        pos += n
        for i in range(n):
            at = off + i
            if at < HEAD:
                head[at] = run[i]
            if at >= tail_start and at - tail_start < TAIL and size >= HEAD + TAIL:
                tail[at - tail_start] = run[i]
    seed = bytes(head + tail).rstrip(b'\0')
    name = os.path.basename(path)[:-len('.sparse.gz')]
    seeds.append((name, seed))
    print(name, len(seed))

with tarfile.open(os.path.join(here, 'fs_search_seeds.tar.xz'), 'w:xz') as tar:
    for name, seed in seeds:
        info = tarfile.TarInfo('fs_search/' + name)
        info.size = len(seed)
        info.mtime = 0
        info.mode = 0o644
        tar.addfile(info, io.BytesIO(seed))
