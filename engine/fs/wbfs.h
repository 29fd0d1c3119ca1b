// WBFS (the Wii backup file system): recognised by "WBFS" at the start of
// its header sector.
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
constexpr fs_kind_t FS_WBFS = 48;

constexpr uint32_t kWbfsHeaderRead = 1024;
constexpr char kWbfsMagic[] = "WBFS";  // at 0

// The partition probe: 1024 bytes at part_offset; the kind and "WBFS". Fits
// the probe registry.
probe_result_t wbfs_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the header the search found "WBFS" in.
probe_result_t wbfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
