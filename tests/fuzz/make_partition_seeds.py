#!/usr/bin/env python3
# Writes the seed corpus of partition_fuzz from the partition fixtures of
# 512-byte sectors: each seed holds the image's non-zero sectors among the
# first 64, the last 64, the extended boot records of an MBR chain and the
# first 3 sectors of every partition sfdisk reported, as {u32 sector
# number, 512 bytes} records (the fuzz target's input layout). The seeds
# are committed packed as partition_seeds.tar.xz.
import glob, io, json, lzma, os, struct, tarfile

here = os.path.dirname(os.path.abspath(__file__))
fixtures = os.path.join(here, '..', 'fixtures', 'partition')
seeds = []

for path in sorted(glob.glob(os.path.join(fixtures, '*.img.xz'))):
    name = os.path.basename(path)[:-len('.img.xz')]
    table = json.load(open(os.path.join(fixtures, name + '.sfdisk.json')))['partitiontable']
    if table['sectorsize'] != 512:
        continue
    data = lzma.open(path).read()
    count = len(data) // 512
    wanted = set(range(64)) | set(range(count - 64, count))
    for p in table['partitions']:
        wanted |= {p['start'], p['start'] + 1, p['start'] + 2}
        if table['label'] == 'dos' and p['type'] in ('5', 'f', '85'):
            # Walk the chain of extended boot records, at most 64 of them.
            ext, cur = p['start'], p['start']
            for _ in range(64):
                if cur in wanted and cur != p['start']:
                    break
                wanted.add(cur)
                nxt = 0
                for i in range(4):
                    e = data[cur * 512 + 446 + 16 * i:cur * 512 + 462 + 16 * i]
                    if e[4] in (0x05, 0x0F, 0x85):
                        nxt = ext + struct.unpack_from('<I', e, 8)[0]
                if not nxt or nxt >= count:
                    break
                cur = nxt
    seed = bytearray()
    for s in sorted(wanted):
        sector = data[s * 512:(s + 1) * 512]
        if 0 <= s < count and sector.strip(b'\0'):
            seed += struct.pack('<I', s) + sector
    seeds.append((name, bytes(seed)))
    print(name, len(seed))

with tarfile.open(os.path.join(here, 'partition_seeds.tar.xz'), 'w:xz') as tar:
    for name, seed in seeds:
        info = tarfile.TarInfo('partition/' + name)
        info.size = len(seed)
        info.mtime = 0
        info.mode = 0o644
        tar.addfile(info, io.BytesIO(seed))
