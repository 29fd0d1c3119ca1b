// Test helpers for the carving core: disks over an image file or a byte
// vector, and a small carving driver that walks a partition block by block
// through header lookup, adoption, growth and finishing, the way a scan's
// passes do, so tests can check what the found-files list ends up with.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/carve/carved_file.h"
#include "engine/carve/registry.h"
#include "engine/carve/scan_params.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"

// A read-only disk over an image file (UTF-8 path), 512-byte sectors; null
// when it cannot be opened. Released through its release operation.
disk_dev_t* test_file_disk_open(const char* path);

// A disk over a copy of bytes, 512-byte sectors.
disk_dev_t* test_memory_disk_new(const std::vector<uint8_t>& bytes);

struct carve_driver_t {
  scan_params_t params;
  scan_options_t options;
  alloc_data_t space;
  part_rec_t part;
  std::string temp_root;  // holds the group folders Picture, Video, Music, Other
  uint32_t headers_marked;
};

// Prepares a run over [part_offset, part_offset + part_size) of disk with
// the formats of list: run parameters, group folders under temp_root (made
// if missing), the signature index, and the search space. blocksize 0 runs a
// discovery pass (the first ten headers, followed by their block checks) and
// guesses the block size (capped at 4096); otherwise that size is used.
// Then aligns the search space.
void carve_driver_init(carve_driver_t* run, disk_dev_t* disk, uint64_t part_offset, uint64_t part_size,
                       const format_enable_t* list, const std::string& temp_root, uint32_t blocksize);

// One carving pass over the search space. Returns its step result.
step_result_t carve_driver_pass(carve_driver_t* run);

// Frees the search space, the index, the tallies and the folder texts.
void carve_driver_free(carve_driver_t* run);

// Reads a whole file; false when it cannot be read.
bool test_read_file(const std::string& path, std::vector<uint8_t>* out);
