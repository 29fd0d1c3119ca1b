// ReFS: recognised by the two magics of its boot sector ("ReFS" as the
// file-system name, "FSRS" as the boot sector's own signature). Nothing
// further is read: the label lives deep in ReFS's object tables.
//
// Not thread safe: reads the disk through its record, under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The file-system kind this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_REFS = 36;

constexpr size_t kRefsOffName = 0x03;  // then four zero bytes
constexpr char kRefsName[] = "ReFS";
constexpr size_t kRefsOffSignature = 0x10;
constexpr char kRefsSignature[] = "FSRS";
constexpr uint32_t kRefsBootSectorBytes = 512;

// True when both magics stand in the sector.
bool refs_boot_test(const uint8_t* boot, size_t len);

// The partition probe: reads 512 bytes at part_offset; PROBE_FOUND when
// recognised (fs_kind FS_REFS, info_text "ReFS", no label). Fits the probe
// registry.
probe_result_t refs_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser: sector 0 with both magics.
probe_result_t refs_from_search(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part);
