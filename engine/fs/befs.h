// The Be file system: its superblock in the volume's second sector with
// three magic words. The partition probe takes any one of them (a damaged
// superblock still names its partition); the whole-disk search nominates
// by the first.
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
constexpr fs_kind_t FS_BEFS = 1;

constexpr uint64_t kBefsSuperblockOffset = 512;
constexpr uint32_t kBefsSuperblockBytes = 512;
constexpr size_t kBefsOffName = 0;
constexpr size_t kBefsNameLen = 32;
constexpr size_t kBefsOffMagic1 = 32;
constexpr uint32_t kBefsMagic1 = 0x42465331;
constexpr size_t kBefsOffBlockShift = 44;
constexpr size_t kBefsOffMagic2 = 68;
constexpr uint32_t kBefsMagic2 = 0xDD121031;
constexpr size_t kBefsOffMagic3 = 112;
constexpr uint32_t kBefsMagic3 = 0x15B6830E;

// FS_BEFS, the block size (1 << block shift; 0 when the shift is 32 or
// more, which no block size has), "BeFS blocksize=%u" and the name.
void befs_fill_info(part_rec_t* part, const uint8_t* sb, size_t len);
// Reads the superblock at part_offset + 512; recognised when one of the
// three magics holds. Fits the probe registry.
probe_result_t befs_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the superblock in sector 1 with its first
// magic; filled without further test.
probe_result_t befs_from_search(const uint8_t* sb, size_t len, disk_dev_t* disk, part_rec_t* part);
