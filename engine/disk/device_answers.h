// Pure parsers for the answers of the device queries that fill a disk
// record. Backends hand the raw bytes here; tests feed crafted answers
// directly. Every parser checks the answer's length before reading a field
// and leaves its outputs untouched when it refuses.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"

// A sector size reported by a device is believed from 1 to 16 MiB.
constexpr uint32_t kMaxDeviceSectorSize = 0x1000000;
bool sector_size_plausible(uint32_t bytes_per_sector);

// DISK_GEOMETRY (24 bytes): cylinders i64 @0, media type u32 @8, tracks per
// cylinder u32 @12, sectors per track u32 @16, bytes per sector u32 @20.
struct device_geometry_answer_t {
  uint64_t cylinders;
  uint32_t heads;
  uint32_t sectors;
  uint32_t bytes_per_sector;
  uint64_t disk_size;  // only in the EX answer; 0 otherwise
};
constexpr size_t kDiskGeometrySize = 24;
// DISK_GEOMETRY_EX: the geometry, then the disk size i64 @24 (40 bytes with
// its trailing data byte and padding; at least 32 are needed).
constexpr size_t kDiskGeometryExMinSize = 32;

bool parse_disk_geometry(const void* answer, size_t length, device_geometry_answer_t* out);
bool parse_disk_geometry_ex(const void* answer, size_t length, device_geometry_answer_t* out);

// GET_LENGTH_INFO: the length as a signed 64-bit value @0. A negative length
// is refused.
bool parse_length_info(const void* answer, size_t length, uint64_t* out);

// Geometry accepted from an answer: sectors per track not 0. Cylinders keep
// their low 32 bits.
bool geometry_from_answer(const device_geometry_answer_t& answer, disk_geometry_t* out);

// STORAGE_DEVICE_DESCRIPTOR: vendor @12, product @16, revision @20, serial
// @24 (u32 offsets into the answer). Each offset counts only when it is not 0
// and lies inside the answer; each text must end inside the answer. Texts
// come back owned (free()) or null.
struct device_identity_t {
  char* model;     // vendor (trailing blanks cut) + " " + product (trailing blanks cut)
  char* serial;    // strip_dup of the serial text
  char* firmware;  // strip_dup of the product revision
};
void parse_storage_descriptor(const void* answer, size_t length, device_identity_t* out);

// POSIX sizes: a block device reports its size and logical sector size
// through ioctls; a regular file has its length and 512-byte sectors. A
// reported sector size that is not plausible falls back to 512.
struct posix_size_answers_t {
  bool is_block_device;
  bool have_block_size;     // BLKGETSIZE64 answered
  uint64_t block_size;      // its answer
  bool have_sector_size;    // BLKSSZGET answered
  int32_t sector_size;      // its answer
  uint64_t file_size;       // st_size of a regular file
};
void posix_sizes_from_answers(const posix_size_answers_t& answers, uint64_t* device_size, uint32_t* sector_size);
