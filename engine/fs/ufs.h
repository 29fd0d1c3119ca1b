// The UFS superblock (UFS 1 and UFS 2, little- or big-endian as the
// machine that wrote it), at 8 KiB into the volume, or at 64 KiB for UFS 2
// volumes that keep room for a larger boot area.
//
// Not thread safe: the probe reads the disk through its record, under the
// engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The file-system kinds this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_UFS = 43;
constexpr fs_kind_t FS_UFS2 = 44;
constexpr fs_kind_t FS_UFS_LE = 45;
constexpr fs_kind_t FS_UFS2_LE = 46;

constexpr uint64_t kUfsSuperblockOffset = 8192;
constexpr uint32_t kUfsProbeBytes = 2048;
constexpr size_t kUfsOffSize1 = 36;        // u32, UFS 1
constexpr size_t kUfsOffFsize = 52;        // u32, fragment size
constexpr size_t kUfsOffFsmnt = 212;       // last mount point
constexpr size_t kUfs1FsmntLen = 512;
constexpr size_t kUfs2FsmntLen = 468;
constexpr size_t kUfsOffSize2 = 1080;      // u64, UFS 2
constexpr size_t kUfsOffMagic = 1372;
constexpr uint32_t kUfs1Magic = 0x00011954;
constexpr uint32_t kUfs2Magic = 0x19540119;

// 0 when the magic names a UFS 1 or 2 superblock, in either byte order,
// whose size is not 0 and whose fragment size is 512, 1024, 2048 or 4096;
// 1 otherwise.
int ufs_sb_test(const uint8_t* sb, size_t len);

// fs_kind by version and byte order, "UFS1 blocksize=%u" or "UFS2
// blocksize=%u" with the fragment size, and the last mount point as label.
void ufs_fill_info(part_rec_t* part, const uint8_t* sb, size_t len);

// Reads 2048 bytes at part_offset + 8192, tests, fills. Fits the probe
// registry.
probe_result_t ufs_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: a superblock at 8 or 64 KiB, confirmed by
// ufs_sb_test.
probe_result_t ufs_from_search(const uint8_t* sb, size_t len, disk_dev_t* disk, part_rec_t* part);
