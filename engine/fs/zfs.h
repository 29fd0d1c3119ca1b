// ZFS: recognised by the boot-block header of the first vdev label, 8 KiB
// into the device (its magic and version). The pool's size is not read.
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
constexpr fs_kind_t FS_ZFS = 54;

constexpr uint64_t kZfsBootHeaderOffset = 8192;
constexpr uint32_t kZfsBootHeaderRead = 512;
constexpr uint64_t kZfsBootMagic = 0x000002F5B007B10CULL;  // u64 at 0
constexpr size_t kZfsOffVersion = 8;                      // u32

// The partition probe: 512 bytes at part_offset + 8 KiB; the kind and
// "ZFS %lu (Data size unknown)" with the version. Fits the probe registry.
probe_result_t zfs_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the header at 8 KiB; the version in the text,
// no block size.
probe_result_t zfs_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
