// The Apple partition map: block 0 holds the driver descriptor ("ER"),
// blocks 1..n the map entries ("PM"), each naming its partition's first
// block, length, name and type text. On-disk layout and the kind's public
// functions; the kind's row is partition_mac (partition.h).
//
// Not thread safe: the reader writes the process-wide text buffer and log;
// partition listing runs under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// Blocks are 512 bytes whatever the disk's sector size.
constexpr uint32_t kMacBlockSize = 512;

// Block 0, the driver descriptor map.
constexpr size_t kMacOffDdmSignature = 0x00;  // "ER"

// A map entry (block n for entry n, from 1), big-endian.
constexpr size_t kMacEntOffSignature = 0x00;   // "PM"
constexpr size_t kMacEntOffMapEntries = 0x04;  // u32, entries in the map; taken from entry 1
constexpr size_t kMacEntOffFirstBlock = 0x08;  // u32
constexpr size_t kMacEntOffBlockCount = 0x0C;  // u32
constexpr size_t kMacEntOffName = 0x10;        // 32 bytes, zero-padded
constexpr size_t kMacEntOffType = 0x30;        // 32 bytes, zero-padded: "Apple_HFS" ...
constexpr size_t kMacEntTextLen = 32;

// Entries the reader walks at most, whatever entry 1 says. Linux refuses a
// map of 256 entries or more; no real map comes near it, and a damaged
// count over a disk of blocks that happen to begin with "PM" would
// otherwise list partitions without end.
constexpr uint32_t kMaxMacEntries = 256;

// The kind's read_table: every entry of the map, each tested by its type;
// null when the map's first entry is missing.
part_node_t* read_part_mac(disk_dev_t* disk, int verbose, int save_header);

// The kind's recognise_part: runs the file-system probes that mac_type
// calls for; PROBE_FOUND when recognised or when there is nothing to test.
probe_result_t check_part_mac(disk_dev_t* disk, int verbose, part_rec_t* part, int save_header);

// The Mac type code of a map entry's type text (and, for the SVR2 type, its
// partition name); 0x08 for a text without a row.
uint32_t mac_type_from_text(const char* type_text, const char* part_name);

// The name of the record's mac_type, or null for a code without a row.
const char* mac_type_name(const part_rec_t* part);
