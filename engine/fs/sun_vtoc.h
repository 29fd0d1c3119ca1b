// The Solaris x86 VTOC in the second sector of a Solaris partition: 16
// slices, little-endian, with the sanity word 0x600DDEEE and the label
// magic 0xDABE. The partition is named; its slices are written to the log.
//
// Not thread safe: the probe reads the disk through its record and writes
// the process-wide log, under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The file-system kind this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_SUN = 41;

constexpr uint64_t kSunVtocOffset = 512;
constexpr uint32_t kSunVtocBytes = 512;
constexpr size_t kSunVtocOffSanity = 12;
constexpr uint32_t kSunVtocSanity = 0x600DDEEE;
constexpr size_t kSunVtocOffSectorSize = 28;   // u16
constexpr size_t kSunVtocOffSlices = 72;
constexpr size_t kSunVtocSliceBytes = 12;      // u16 tag, u16 flags, u32 start, u32 sectors
constexpr unsigned kSunVtocSlices = 16;
constexpr size_t kSunVtocOffMagic = 508;
constexpr uint16_t kSunVtocMagic = 0xDABE;

// 0 when the magic and the sanity word stand; 1 otherwise. On success each
// slice with a tag and a size is logged as a partition line, placed from
// the candidate start (part_offset) by the label's sector size.
int sun_vtoc_test(const uint8_t* vtoc, size_t len, disk_dev_t* disk, const part_rec_t* part);

// Reads the VTOC at part_offset + 512, tests, then FS_SUN with info_text
// and volume_name emptied. Fits the probe registry.
probe_result_t sun_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: sector 1, confirmed by sun_vtoc_test.
probe_result_t recover_sun(const uint8_t* vtoc, size_t len, disk_dev_t* disk, part_rec_t* part);
