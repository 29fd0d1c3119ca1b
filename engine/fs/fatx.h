// FATX (the XBox's FAT variant): recognised by "FATX" at the start of its
// 4 KiB superblock. The XBox kind lists its fixed partitions and names each
// through this probe.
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
constexpr fs_kind_t FS_FATX = 12;

constexpr uint32_t kFatxSuperblockRead = 4096;
constexpr char kFatxMagic[] = "FATX";  // at 0

// The partition probe: 4096 bytes at part_offset; the kind, no label and
// "FATX". Fits the probe registry.
probe_result_t fatx_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the superblock the search found "FATX" in.
probe_result_t fatx_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
