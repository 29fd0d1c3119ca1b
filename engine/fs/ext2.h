// ext2, ext3 and ext4: the superblock test, the description (one superblock
// tells the three apart by its feature flags), the partition probe and the
// whole-disk search recogniser, which also takes a backup superblock and
// moves the candidate start back to where that copy says the file system
// begins.
//
// Not thread safe: the recognisers write the process-wide log and read the
// disk through its record. Partition listing runs under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The file-system kinds this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_EXT2 = 5;
constexpr fs_kind_t FS_EXT3 = 6;
constexpr fs_kind_t FS_EXT4 = 7;

// The primary superblock: 1024 bytes at byte 1024 of the file system, for
// every block size.
constexpr uint64_t kExt2SuperblockOffset = 1024;
constexpr uint32_t kExt2SuperblockSize = 1024;

// Superblock fields, little-endian, offsets from its first byte.
constexpr size_t kExt2OffInodesCount = 0;        // u32
constexpr size_t kExt2OffBlocksCount = 4;        // u32, low half
constexpr size_t kExt2OffFreeBlocksCount = 12;   // u32, low half
constexpr size_t kExt2OffFreeInodesCount = 16;   // u32
constexpr size_t kExt2OffFirstDataBlock = 20;    // u32, 1 with 1 KiB blocks, else 0
constexpr size_t kExt2OffLogBlockSize = 24;      // u32, block size = 1024 << it
constexpr size_t kExt2OffBlocksPerGroup = 32;    // u32
constexpr size_t kExt2OffMtime = 44;             // u32, last mount time
constexpr size_t kExt2OffMagic = 56;             // u16, 0xEF53
constexpr size_t kExt2OffState = 58;             // u16, 1 clean, 2 errors, 3 both
constexpr size_t kExt2OffErrors = 60;            // u16, what to do on errors: 1..3 (0 seen on old volumes)
constexpr size_t kExt2OffBlockGroupNr = 90;      // u16, group holding this copy; 0 for the primary
constexpr size_t kExt2OffFeatureCompat = 92;     // u32
constexpr size_t kExt2OffFeatureIncompat = 96;   // u32
constexpr size_t kExt2OffFeatureRoCompat = 100;  // u32
constexpr size_t kExt2OffUuid = 104;             // 16 bytes
constexpr size_t kExt2OffVolumeName = 120;       // 16 bytes, zero-padded
constexpr size_t kExt2OffMkfsTime = 264;         // u32
constexpr size_t kExt2OffBlocksCountHi = 336;    // u32, counted only with the 64-bit feature
constexpr size_t kExt2OffFreeBlocksHi = 344;     // u32, likewise
constexpr size_t kExt2VolumeNameLen = 16;
constexpr uint16_t kExt2Magic = 0xEF53;

// Feature bits that decide the kind and the description.
constexpr uint32_t kExt3FeatureCompatHasJournal = 0x4;
constexpr uint32_t kExt3FeatureIncompatRecover = 0x4;
constexpr uint32_t kExt3FeatureIncompatJournalDev = 0x8;
constexpr uint32_t kExt4FeatureIncompat64Bit = 0x80;
constexpr uint32_t kExt4FeatureIncompatMmp = 0x100;
constexpr uint32_t kExt2FeatureRoCompatSparseSuper = 0x1;
constexpr uint32_t kExt2FeatureRoCompatLargeFile = 0x2;
// Huge files, group-descriptor checksums, directory link count, extra inode
// size: any of them makes the volume ext4.
constexpr uint32_t kExt4FeatureRoCompatMask = 0x8 | 0x10 | 0x20 | 0x40;

// The largest s_log_block_size a volume may have (64 KiB blocks).
constexpr uint32_t kExt2MaxLogBlockSize = 6;

// The 64-bit block count and free-block count: the high halves count only
// when the 64-bit feature is set. len is the bytes of sb that were read.
uint64_t ext2_blocks_count(const uint8_t* sb, size_t len);
uint64_t ext2_free_blocks_count(const uint8_t* sb, size_t len);

// 0 when the superblock is sound (and, with a partition of known size, fits
// it); otherwise the number of the first failing test: 1 magic, 2 free
// blocks above blocks, 3 free inodes above inodes, 4 s_errors, 5 s_state,
// 6 no blocks, 7 block size, 8 no blocks per group or larger than the
// partition. part may be null (the carving formats test a superblock
// without one). A buffer shorter than a superblock fails with 1.
int ext2_superblock_check(const uint8_t* sb, size_t len, const part_rec_t* part);

// Sets fs_kind (ext2, ext3 or ext4), blocksize, volume_name and info_text.
void ext2_fill_info(part_rec_t* part, const uint8_t* sb, size_t len, int verbose);

// The partition probe: reads the superblock at part_offset + 1024;
// PROBE_FOUND when recognised and described, PROBE_NONE when not,
// PROBE_ERROR when the read failed. Leaves the superblock position fields
// alone. Fits the probe registry.
probe_result_t ext2_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The whole-disk search recogniser: tests the superblock, describes the
// volume and, for a backup copy (s_block_group_nr not 0), moves the
// candidate start back to where that copy says the file system begins.
// PROBE_NONE when the test fails or the copy would place the file system
// before the disk's first byte. Fits fs_search_fn.
probe_result_t recover_EXT2(const uint8_t* sb, size_t len, disk_dev_t* disk, part_rec_t* part);

// Byte offset of the copy that a superblock of group s_block_group_nr holds
// from the file system's start: (group x blocks per group + first data
// block) x block size. False when the block size field is out of range.
bool ext2_copy_offset(const uint8_t* sb, size_t len, uint64_t* offset);
