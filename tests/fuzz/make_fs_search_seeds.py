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


def image(name):
    """The whole image of a fixture, rebuilt from its runs."""
    data = gzip.open(os.path.join(fixtures, name + '.sparse.gz')).read()
    size = struct.unpack_from('<Q', data, 8)[0]
    out = bytearray(size)
    pos = 16
    while True:
        off, n = struct.unpack_from('<QI', data, pos)
        pos += 12
        if n == 0:
            return out
        out[off:off + n] = data[pos:pos + n]
        pos += n


# mkntfs puts the MFT far beyond the first 128 KiB, where the target's disk
# reads zeros; this seed moves the first four records (with $Volume and its
# name) to 64 KiB and points the boot sector's MFT cluster there, so the
# volume-name walk is reached from the start.
ntfs = image('ntfs_mkntfs_c4096_L_NTFS4096_16m')
cluster = ntfs[13] * struct.unpack_from('<H', ntfs, 11)[0]
mft = struct.unpack_from('<Q', ntfs, 0x30)[0] * cluster
head = bytearray(HEAD)
head[0:512] = ntfs[0:512]
struct.pack_into('<Q', head, 0x30, 65536 // cluster)
head[65536:65536 + 4096] = ntfs[mft:mft + 4096]
assert head[65536 + 3 * 1024:65536 + 3 * 1024 + 4] == b'FILE'
seeds.append(('ntfs_mkntfs_c4096_L_NTFS4096_mft_moved_to_64k', bytes(head).rstrip(b'\0')))
print(seeds[-1][0], len(seeds[-1][1]))

with tarfile.open(os.path.join(here, 'fs_search_seeds.tar.xz'), 'w:xz') as tar:
    for name, seed in seeds:
        info = tarfile.TarInfo('fs_search/' + name)
        info.size = len(seed)
        info.mtime = 0
        info.mode = 0o644
        tar.addfile(info, io.BytesIO(seed))
