// btrfs: recognised by its superblock 64 KiB into the volume ("_BHRfS_M" and
// the sector size of the device item). Every copy of the superblock
// records its own byte position, so a copy found where the primary belongs
// tells whether it is the primary.
//
// Not thread safe: the probe reads the disk through its record, under the
// engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The file-system kind this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_BTRFS = 2;

constexpr uint64_t kBtrfsSuperblockOffset = 65536;  // the primary copy, from the volume's start
constexpr uint32_t kBtrfsSuperblockBytes = 4096;
constexpr size_t kBtrfsOffBytenr = 48;       // u64: where this copy lies in the volume
constexpr size_t kBtrfsOffMagic = 64;
constexpr char kBtrfsMagic[] = "_BHRfS_M";
constexpr size_t kBtrfsOffSectorSize = 233;  // u32: the device item's sector size
constexpr size_t kBtrfsOffLabel = 299;       // 256 bytes
constexpr size_t kBtrfsLabelLen = 256;

// 0 when the magic stands at 64 and the device's sector size is not 0; 1
// otherwise.
int btrfs_sb_test(const uint8_t* sb, size_t len);

// Fills the record: kind, block size (the sector size), label and
// "btrfs blocksize=%u", followed by " Backup superblock" when the copy is
// not the primary (its recorded position is not 64 KiB).
void btrfs_fill_info(part_rec_t* part, const uint8_t* sb, size_t len);

// The partition probe: 4096 bytes at part_offset + 64 KiB. Fits the probe
// registry.
probe_result_t btrfs_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the superblock at 64 KiB, confirmed by
// btrfs_sb_test.
probe_result_t recover_btrfs(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
