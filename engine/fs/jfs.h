// JFS: recognised by its superblock 32 KiB into the volume ("JFS1" and a
// block size that is a power of two).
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
constexpr fs_kind_t FS_JFS = 21;

constexpr uint64_t kJfsSuperblockOffset = 32768;
constexpr uint32_t kJfsSuperblockBytes = 512;
constexpr char kJfsMagic[] = "JFS1";      // at 0
constexpr size_t kJfsOffVersion = 4;     // u32
constexpr size_t kJfsOffBlockSize = 16;  // u32
constexpr size_t kJfsOffPackName = 101;  // 11 bytes, in version 1 superblocks
constexpr size_t kJfsPackNameLen = 11;

// 0 when "JFS1" stands at 0 and the block size is a power of two of at
// least 512; 1 otherwise.
int jfs_sb_test(const uint8_t* sb, size_t len);

// Fills the record: kind, block size, "JFS %u, blocksize=%u" (version and
// block size), and the pack name as label for version 1 only.
void jfs_fill_info(part_rec_t* part, const uint8_t* sb, size_t len);

// The partition probe: 512 bytes at part_offset + 32 KiB. Fits the probe
// registry.
probe_result_t jfs_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the superblock at 32 KiB, confirmed by
// jfs_sb_test.
probe_result_t recover_JFS(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
