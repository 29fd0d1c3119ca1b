// ReiserFS 3 and Reiser4: both keep their (master) superblock 64 KiB into
// the volume. ReiserFS 3 is told by one of its three magics and confirmed by
// counts that agree; Reiser4 by its magic and its one block size.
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
constexpr fs_kind_t FS_REISER35 = 37;
constexpr fs_kind_t FS_REISER36 = 38;
constexpr fs_kind_t FS_REISER3X = 39;
constexpr fs_kind_t FS_REISER4 = 40;

constexpr uint64_t kReiserSuperblockOffset = 65536;
constexpr uint32_t kReiserSuperblockRead = 4608;
// ReiserFS 3.
constexpr size_t kReiser3OffBlockCount = 0;   // u32
constexpr size_t kReiser3OffFreeBlocks = 4;   // u32
constexpr size_t kReiser3OffBlockSize = 44;   // u16
constexpr size_t kReiser3OffOidMax = 46;      // u16
constexpr size_t kReiser3OffOidCurrent = 48;  // u16
constexpr size_t kReiser3OffState = 50;       // u16: 1 clean, 2 with errors
constexpr size_t kReiser3OffMagic = 52;
constexpr size_t kReiser3OffVersion = 72;     // u16
constexpr size_t kReiser3OffLabel = 100;      // 16 bytes
constexpr size_t kReiser3LabelLen = 16;
// Reiser4 master superblock.
constexpr char kReiser4Magic[] = "ReIsEr4\0";  // at 0, with its zero byte
constexpr size_t kReiser4OffBlockSize = 18;   // u16

// 0 when a ReiserFS 3 superblock stands in sb; 1 otherwise.
int reiser3_sb_test(const uint8_t* sb, size_t len);
// 0 when a Reiser4 master superblock with 4 KiB blocks stands in sb; 1
// otherwise.
int reiser4_sb_test(const uint8_t* sb, size_t len);

// Fill the record from a superblock that passed its test.
void reiser3_fill_info(part_rec_t* part, const uint8_t* sb, size_t len);
void reiser4_fill_info(part_rec_t* part, const uint8_t* sb, size_t len);

// The partition probe: 4608 bytes at part_offset + 64 KiB, ReiserFS 3 first.
// Fits the probe registry.
probe_result_t reiser_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the superblock at 64 KiB, ReiserFS 3 or 4.
probe_result_t recover_rfs(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
