// The Sun disklabel: eight slices in the first sector, each a start
// cylinder and a block count, placed by the label's own heads and sectors
// per track. On-disk layout and the kind's public functions; the kind's row
// is partition_sun (partition.h).
//
// Not thread safe: the reader writes the process-wide text buffer and log;
// partition listing runs under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The label: the first 512 bytes of the disk, big-endian.
constexpr size_t kSunLabelBytes = 512;
constexpr size_t kSunOffTags = 142;        // 8 x {u16 tag, u16 flags}
constexpr size_t kSunTagBytes = 4;
constexpr size_t kSunOffHeads = 436;       // u16, tracks per cylinder
constexpr size_t kSunOffSectors = 438;     // u16, sectors per track
constexpr size_t kSunOffSlices = 444;      // 8 slices of 8 bytes:
constexpr size_t kSunSliceBytes = 8;
constexpr size_t kSunSliceOffStartCyl = 0;  // u32, start cylinder
constexpr size_t kSunSliceOffBlocks = 4;    // u32, blocks of the disk's sector size
constexpr size_t kSunOffMagic = 508;       // u16
constexpr uint16_t kSunMagic = 0xDABE;
constexpr uint32_t kSunSlices = 8;

// The tag of the slice that spans the whole disk; it is not listed.
constexpr uint32_t kSunTagWholeDisk = 0x05;

// The kind's read_table: the slices with blocks and a tag, other than the
// whole-disk one; null without the label's magic.
part_node_t* read_part_sun(disk_dev_t* disk, int verbose, int save_header);

// The kind's recognise_part: runs the file-system probes that sun_type
// calls for; PROBE_FOUND when recognised or when there is nothing to test.
probe_result_t check_part_sun(disk_dev_t* disk, int verbose, part_rec_t* part, int save_header);

// The name of the record's sun_type, or null for a code without a row.
const char* sun_type_name(const part_rec_t* part);
