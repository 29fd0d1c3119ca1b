// ISO 9660: the primary volume descriptor at byte 32768 of a volume, for the
// None kind's whole-disk search and its re-test by kind.
//
// Not thread safe: reads the disk through its record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The file-system kind this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_ISO9660 = 20;

// The primary volume descriptor: logical sector 16 of 2048 bytes.
constexpr uint64_t kIsoPvdOffset = 32768;
constexpr uint32_t kIsoPvdReadSize = 2048;
constexpr size_t kIsoOffType = 0;             // u8, 1
constexpr size_t kIsoOffMagic = 1;            // "CD001"
constexpr size_t kIsoOffVolumeId = 40;        // 32 bytes, blank-padded
constexpr size_t kIsoOffSpaceSizeLe = 80;     // u32 logical blocks
constexpr size_t kIsoOffSpaceSizeBe = 84;
constexpr size_t kIsoOffBlockSizeLe = 128;    // u16 bytes
constexpr size_t kIsoOffBlockSizeBe = 130;
constexpr size_t kIsoVolumeIdLen = 32;

// 1 when desc holds a primary volume descriptor's type and magic.
bool iso_is_pvd(const uint8_t* desc, size_t len);

// Fills fs_kind, volume_name, and blocksize with "ISO9660 blocksize=%u" when
// both copies of the space size and of the block size agree (and the block
// size is a power of two), else info_text "ISO". Returns true when they
// agreed.
bool iso_fill_info(const uint8_t* desc, size_t len, part_rec_t* part);

// The partition probe: reads the descriptor at part_offset + 32768;
// PROBE_FOUND when recognised. Fits the probe registry.
probe_result_t iso_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search's ISO 9660 test on descriptor bytes already read: PROBE_NONE
// when not a primary volume descriptor; otherwise fills the record and, when
// the copies agree, sets part_size to blocks x block size; PROBE_FOUND.
probe_result_t iso_from_search(const uint8_t* desc, size_t len, part_rec_t* part);
