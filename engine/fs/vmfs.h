// VMFS (VMware's datastore file system): recognised by the volume header
// 1 MiB into the partition, its magic 0xC001D00D and a version no later
// than 20.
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
constexpr fs_kind_t FS_VMFS = 47;

constexpr uint64_t kVmfsHeaderOffset = 1048576;
constexpr uint32_t kVmfsHeaderRead = 1024;
constexpr uint32_t kVmfsMagic = 0xC001D00D;  // u32 at 0
constexpr size_t kVmfsOffVersion = 4;        // u32
constexpr uint32_t kVmfsMaxVersion = 20;

// The partition probe: 1024 bytes at part_offset + 1 MiB; the kind and
// "VMFS %lu" with the version. Fits the probe registry.
probe_result_t vmfs_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the header at 1 MiB, with its version bounded.
probe_result_t vmfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
