// cramfs (compressed ROM file system): its superblock stands at the
// volume's start, or 512 bytes in when the image was padded for a boot
// sector. The magic is confirmed by the signature text every cramfs
// superblock carries.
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
constexpr fs_kind_t FS_CRAMFS = 3;

constexpr uint32_t kCramfsMagic = 0x28CD3D45;
constexpr uint32_t kCramfsSuperblockBytes = 512;
constexpr uint64_t kCramfsPaddedOffset = 512;
constexpr size_t kCramfsOffSignature = 16;  // "Compressed ROMFS"
constexpr size_t kCramfsOffName = 48;       // 16 bytes
constexpr size_t kCramfsNameLen = 16;

// 0 when the magic stands at 0 and the signature at 16; 1 otherwise.
int cramfs_sb_test(const uint8_t* sb, size_t len);

// Fills the record: kind, the name as label, "cramfs".
void cramfs_fill_info(part_rec_t* part, const uint8_t* sb, size_t len);

// The partition probe: the superblock at part_offset + 512, else at
// part_offset. Fits the probe registry.
probe_result_t cramfs_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the superblock in sector 0 or 1, confirmed by
// cramfs_sb_test.
probe_result_t recover_cramfs(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
