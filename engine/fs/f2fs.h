// F2FS (flash-friendly file system, the SD cards of phones): recognised by
// its superblock at 1 KiB, whose magic is confirmed by the size logs every
// F2FS volume has (4 KiB blocks, 512-byte segments of blocks).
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
constexpr fs_kind_t FS_F2FS = 14;

constexpr uint64_t kF2fsSuperblockOffset = 1024;
constexpr uint32_t kF2fsSuperblockRead = 4096;
constexpr uint32_t kF2fsMagic = 0xF2F52010;
constexpr size_t kF2fsOffLogSectorSize = 8;
constexpr size_t kF2fsOffLogSectorsPerBlock = 12;
constexpr size_t kF2fsOffLogBlockSize = 16;
constexpr size_t kF2fsOffLogBlocksPerSeg = 20;
constexpr size_t kF2fsOffBlockCount = 36;  // u64
constexpr size_t kF2fsFieldsEnd = 44;

// 0 when the magic stands at 0, the log2 sector size is 9 to 12, the log2
// block size is 12 and equals log2 sector size + log2 sectors per block,
// segments hold 2^9 blocks and the block count is not 0; 1 otherwise.
int f2fs_sb_test(const uint8_t* sb, size_t len);

// Fills the record: kind, no label, the block size and "F2FS, blocksize=%u"
// ("F2FS found using backup sector, blocksize=%u" when superblock_found is
// set).
void f2fs_fill_info(part_rec_t* part, const uint8_t* sb, size_t len);

// The partition probe: 4096 bytes at part_offset + 1024. Fits the probe
// registry.
probe_result_t f2fs_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the superblock at 1 KiB, confirmed by
// f2fs_sb_test.
probe_result_t f2fs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
