// XFS: recognised by its primary superblock at the partition's start
// ("XFSB", big-endian fields). The sizes it declares are confirmed against
// their log2 bytes, so a stray "XFSB" in other data is not taken for one.
//
// Not thread safe: the probe writes the process-wide log and reads the disk
// through its record, under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The file-system kinds this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_XFS = 49;
constexpr fs_kind_t FS_XFS2 = 50;
constexpr fs_kind_t FS_XFS3 = 51;
constexpr fs_kind_t FS_XFS4 = 52;
constexpr fs_kind_t FS_XFS5 = 53;

constexpr size_t kXfsOffMagic = 0;
constexpr char kXfsMagic[] = "XFSB";
constexpr size_t kXfsOffBlockSize = 4;     // u32 BE
constexpr size_t kXfsOffVersion = 100;     // u16 BE; the version is its low 4 bits
constexpr size_t kXfsOffSectorSize = 102;  // u16 BE
constexpr size_t kXfsOffInodeSize = 104;   // u16 BE
constexpr size_t kXfsOffName = 108;        // 12 bytes
constexpr size_t kXfsNameLen = 12;
constexpr size_t kXfsOffBlockLog = 120;    // u8 log2 of the block size
constexpr size_t kXfsOffSectorLog = 121;   // u8 log2 of the sector size
constexpr size_t kXfsOffInodeLog = 122;    // u8 log2 of the inode size
constexpr uint32_t kXfsSuperblockBytes = 512;

// 0 when "XFSB" stands at 0 and the block, sector and inode sizes each equal
// 1 << their log2 byte (a log2 of 32 or more is refused: no size could
// equal it); 1 otherwise. A version of 0 or above 5 is logged and still
// passes.
int xfs_sb_test(const uint8_t* sb, size_t len);

// Fills the record from a superblock that passed the test: block size,
// label and, by version, kind and description. An unknown version writes
// its own description and keeps the kind the record had.
void xfs_fill_info(part_rec_t* part, const uint8_t* sb, size_t len);

// The partition probe: 512 bytes at part_offset. Fits the probe registry.
probe_result_t xfs_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the superblock the search found "XFSB" in,
// confirmed by xfs_sb_test.
probe_result_t recover_xfs(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
