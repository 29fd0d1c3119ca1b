// The Humax recorder's disk: an MBR-shaped table in the first sector, stored
// with the bytes of every 32-bit word reversed. On-disk layout and the
// kind's public functions; the kind's row is partition_humax (partition.h).
//
// Not thread safe: the reader writes the process-wide text buffer and log;
// partition listing runs under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/partition/partition.h"

// The table sector. The offsets below are those of the sector once each
// 32-bit word is reversed back: the four 16-byte entries where an MBR has
// them, and its 55 AA (engine/fs/boot_sector.h).
constexpr size_t kHumaxSectorBytes = 512;
constexpr size_t kHumaxOffEntries = 0x1BE;
constexpr size_t kHumaxEntryBytes = 16;
constexpr uint32_t kHumaxEntries = 4;
constexpr size_t kHumaxEntOffSectors = 4;  // u32 BE, 0 = unused
constexpr size_t kHumaxEntOffStart = 12;   // u32 BE, first sector

// The type every listed partition gets; its name is "Partition".
constexpr uint32_t kHumaxTypePartition = 1;

// The kind's read_table: the used entries, without file-system tests; null
// without 55 AA.
part_node_t* read_part_humax(disk_dev_t* disk, int verbose, int save_header);
