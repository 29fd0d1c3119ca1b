// The XBox disk: no table, but the signature "BRFR" at byte 0x600 and five
// FATX partitions at fixed starts. On-disk layout and the kind's public
// functions; the kind's row is partition_xbox (partition.h).
//
// Not thread safe: the reader writes the process-wide text buffer and log;
// partition listing runs under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The reader reads the disk's first 2 KiB; the signature lies in them.
constexpr size_t kXboxHeaderBytes = 2048;
constexpr size_t kXboxOffSignature = 0x600;  // "BRFR"

// Where the five partitions begin, in bytes; each runs to the next, the
// last to the disk's end.
constexpr uint64_t kXboxStarts[] = {0x80000ULL, 0x2EE80000ULL, 0x5DC80000ULL, 0x8CA80000ULL, 0xABE80000ULL};
constexpr size_t kXboxPartitions = sizeof kXboxStarts / sizeof kXboxStarts[0];

// The type of every listed partition: FATX.
constexpr uint32_t kXboxTypeFatx = 1;

// The kind's read_table: the partitions that begin on the disk; null
// without the signature.
part_node_t* read_part_xbox(disk_dev_t* disk, int verbose, int save_header);

// The kind's recognise_part: the FATX probe for a FATX partition;
// PROBE_FOUND when recognised or when there is nothing to test.
probe_result_t check_part_xbox(disk_dev_t* disk, int verbose, part_rec_t* part, int save_header);

// The name of the record's xbox_type, or null for a code without a row.
const char* xbox_type_name(const part_rec_t* part);
