// Test disks shared by the engine tests:
// - an in-memory sparse disk of any size (unwritten bytes read as zero),
// - a wrapper disk that injects bad sectors into any other disk and counts
//   the reads that reach it,
// - a deterministic byte pattern and image files made from it.
// Both disks follow the disk_dev_t read contract: a read is clipped at the
// device end, the unread tail is zero-filled and the real count returned.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/disk/disk.h"

// --- Pattern ----------------------------------------------------------------

// The byte at offset of the pattern named by seed; neighbouring bytes and
// sectors differ, so a misplaced copy shows.
uint8_t pattern_byte(uint32_t seed, uint64_t offset);
void pattern_fill(uint32_t seed, uint64_t offset, uint8_t* out, size_t count);

// Writes size bytes of the pattern to path; false on failure.
bool write_pattern_image(const std::string& path, uint64_t size, uint32_t seed);

// --- In-memory sparse disk --------------------------------------------------

// A disk of size bytes with the given sector size, all zero, named name.
// Geometry 1 head, 1 sector per track, as for a device without one.
disk_dev_t* mem_disk_new(uint64_t size, uint32_t sector_size, const char* name = "mem");
// Fills the whole disk (or [offset, offset + count)) with the pattern. The
// disk keeps only written chunks, so large disks stay cheap when sparse.
void mem_disk_fill_pattern(disk_dev_t* disk, uint32_t seed, uint64_t offset, uint64_t count);
void mem_disk_write(disk_dev_t* disk, uint64_t offset, const void* data, size_t count);
// Device reads that reached the disk so far.
uint64_t mem_disk_reads(const disk_dev_t* disk);

// --- Bad-sector wrapper -----------------------------------------------------

enum class fault_mode_t {
  whole_read_fails,  // a read touching a bad sector delivers nothing (0)
  stops_at_bad,      // delivers the bytes before the first bad sector
  seek_error,        // a read touching a bad sector returns -1
};

struct read_call_t {
  uint64_t offset;
  uint32_t count;
  int32_t result;
};

// Wraps inner (owned, released with the wrapper) with the same sizes and
// geometry; sectors in bad (numbers in the inner disk's sector size) fail.
disk_dev_t* faulty_disk_new(disk_dev_t* inner, fault_mode_t mode);
void faulty_disk_add_bad_sector(disk_dev_t* disk, uint64_t sector);
// Counts bad sectors in units of unit bytes instead (a unit smaller than the
// sector size lets a read fail inside a sector).
void faulty_disk_set_bad_unit(disk_dev_t* disk, uint32_t unit);
void faulty_disk_clear_bad_sectors(disk_dev_t* disk);
const std::set<uint64_t>& faulty_disk_bad_sectors(const disk_dev_t* disk);
// Every read that reached the wrapper, in order.
const std::vector<read_call_t>& faulty_disk_calls(const disk_dev_t* disk);
void faulty_disk_clear_calls(disk_dev_t* disk);
