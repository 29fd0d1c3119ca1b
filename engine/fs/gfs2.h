// GFS2 (the cluster file system): recognised by the metadata header of its
// superblock 64 KiB into the volume, big-endian: the magic 0x01161970 and
// the superblock's format number 100. Nothing else is described.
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
constexpr fs_kind_t FS_GFS2 = 15;

constexpr uint64_t kGfs2SuperblockOffset = 65536;
constexpr uint32_t kGfs2SuperblockRead = 512;
constexpr uint32_t kGfs2Magic = 0x01161970;   // u32 BE at 0
constexpr size_t kGfs2OffFormat = 16;         // u32 BE
constexpr uint32_t kGfs2FormatSuperblock = 100;

// 0 when both numbers stand in the header; 1 otherwise.
int gfs2_sb_test(const uint8_t* sb, size_t len);

// The partition probe: 512 bytes at part_offset + 64 KiB; sets the kind and
// empties info_text, leaving the label alone. Fits the probe registry.
probe_result_t gfs2_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: the superblock at 64 KiB, confirmed by
// gfs2_sb_test.
probe_result_t gfs2_from_search(const uint8_t* buf, size_t len, disk_dev_t* disk, part_rec_t* part);
