// The disk record: one opened disk, volume or image with its geometry, sizes,
// device texts and six operations, plus the disk list and the CHS helpers.
//
// A record has no lock of its own. Records in the disk list are wrapped by
// the read cache (read_cache.h), which serialises the reads of one disk; a
// bare backend record must be read by one thread at a time.
//
// The source is never written: every backend opens read-only and its pwrite
// refuses.
#pragma once

#include <cstddef>
#include <cstdint>

// Partition-table kind (engine/partition/partition.h). The disk layer only
// carries the pointer: it never looks inside a kind.
struct arch_kind_t;
// A recogniser's answer (engine/fs/probe_result.h): found, none there, or
// not readable. The disk layer only keeps detect_arch's.
enum probe_result_t : int;

struct disk_geometry_t {
  uint32_t cylinders;
  uint32_t heads;         // tracks per cylinder
  uint32_t sectors;       // sectors per track
  uint32_t sector_bytes;  // as a partition table states it; only the table-geometry step fills it
};

struct disk_dev_t {
  char description_buf[128];        // written by describe
  char short_description_buf[128];  // written by describe_short
  disk_geometry_t geometry;
  uint64_t usable_size;  // what partition and scan code uses; equals device_size after opening
  char* device_name;     // owned: the path that was opened
  char* model_str;       // owned or null: vendor and product joined by a blank
  char* serial_str;      // owned or null
  char* firmware_str;    // owned or null

  // The six operations, in this order.
  const char* (*describe)(disk_dev_t* disk);
  const char* (*describe_short)(disk_dev_t* disk);
  // Reads count bytes at offset. Returns count when complete; otherwise the
  // number of bytes really read (0 at or past the end, -1 on a seek error),
  // with the unread tail of buffer zero-filled. Any result other than count
  // is a failed read for every caller.
  int32_t (*pread)(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset);
  // Refused by every backend of this system: -1.
  int32_t (*pwrite)(disk_dev_t* disk, const void* buffer, uint32_t count, uint64_t offset);
  int (*flush)(disk_dev_t* disk);  // 0 or -1
  void (*release)(disk_dev_t* disk);  // frees the record and all it owns

  const arch_kind_t* arch;           // kind in use; partition_none when opened
  const arch_kind_t* arch_detected;  // what detect_arch found, or null
  // detect_arch's last answer: PROBE_ERROR when no kind was found and a read
  // failed on the way, so the disk may hold a table that could not be read;
  // not to be taken for a disk without one. Read only after detect_arch.
  probe_result_t arch_answer;
  void* backend_data;                // owned: backend record (or read_cache_t)
  uint64_t device_size;              // as the device reports it
  uint64_t base_offset;              // added to every backend read offset; 0 here
  uint8_t* read_bounce;              // owned, for unaligned reads, or null
  uint8_t* write_bounce;             // never allocated
  uint32_t read_bounce_size;
  uint32_t write_bounce_size;
  int32_t writes_done;        // set by the read cache when a write was passed through
  int32_t geometry_detected;  // set only by the table-geometry step
  int32_t open_mode;          // 8 for Windows disks; bit 0x4000 forces aligned buffers
  int32_t display_unit;       // 1 = positions in sectors, 2 = cylinder/head/sector
  uint32_t sector_size;       // bytes per sector of the device, never 0 after opening
  int32_t by_letter;          // 0 = physical drive, 1 = drive letter
  int32_t drive_id;           // drive number or the letter's character code; -1 when opened by a path
  uint32_t failed_reads;      // reads through disk_read the device failed; only differences count
};

constexpr int32_t kOpenModeAlignedBuffers = 0x4000;

struct disk_node_t {
  disk_dev_t* disk;
  disk_node_t* prev;
  disk_node_t* next;
};

// --- Record life ------------------------------------------------------------

// Empties description_buf, zeroes sizes, bounce buffers, identity texts,
// writes_done and geometry_detected; display_unit := 2.
void disk_dev_init(disk_dev_t* disk);

// Frees device_name, the identity texts, backend_data, both bounce buffers
// and the record. Does not close any handle: backends do that first.
void disk_dev_free(disk_dev_t* disk);

// Size correction after the geometry and size queries: heads or sectors of 0
// become 1; a missing size comes from CHS (64-bit product); cylinders follow
// the size (capped at 2^32-1, at least 1); usable_size := device_size.
void disk_fix_size(disk_dev_t* disk);

// --- Descriptions -----------------------------------------------------------

// "\\.\X:" style path: characters 1-4 are \\.\ and the sixth is a colon.
// Returns the letter, or 0 for any other path.
char disk_path_letter(const char* path);

// Writes the long / short description into the record's buffers and returns
// them. read_only adds " (RO)". Shared by every backend so texts agree.
const char* disk_format_description(disk_dev_t* disk, bool read_only);
const char* disk_format_short_description(disk_dev_t* disk, bool read_only);

// --- Sector-exact reading ---------------------------------------------------

// A backend's raw read: count bytes at an absolute device offset (base_offset
// already added). Same contract as disk_dev_t::pread.
typedef int32_t (*disk_raw_read_fn)(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset);

// Reads through the record's bounce buffer when offset or count is not
// sector-aligned (the buffer starts at 64 KiB and doubles as needed, kept
// with the record). Returns the bytes of the caller's range that were really
// read, so a read crossing the device end is never complete; the rest of the
// caller's buffer is zero-filled.
int32_t disk_aligned_pread(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset, disk_raw_read_fn raw);

// --- CHS --------------------------------------------------------------------

uint64_t chs_to_offset(uint32_t cylinder, uint32_t head, uint32_t sector, const disk_dev_t* disk);
uint32_t offset_to_sector(const disk_dev_t* disk, uint64_t offset);
uint32_t offset_to_head(const disk_dev_t* disk, uint64_t offset);
uint32_t offset_to_cylinder(const disk_dev_t* disk, uint64_t offset);
void offset_to_chs(const disk_dev_t* disk, uint64_t offset, uint32_t* cylinder, uint32_t* head, uint32_t* sector);

// --- Disk list --------------------------------------------------------------

// A null disk leaves the list unchanged. A disk whose device_name equals a
// listed one's is released; otherwise it is appended. Returns the head.
disk_node_t* disk_list_add(disk_node_t* list, disk_dev_t* disk);

// A lettered volume that matches a listed disk (same sector size, and equal
// models, or both without model and equal usable_size) is released when its
// sector size is 512 or 4096; otherwise it goes through disk_list_add.
disk_node_t* disk_list_add_letter(disk_node_t* list, disk_dev_t* disk);

// Opens PhysicalDrive0..63 and the letters C..Z through the platform's
// opener. Devices that cannot be opened, or have no size, are absent.
disk_node_t* disk_list_build();

// Releases every disk (through its release operation) and frees the nodes.
void disk_list_destroy(disk_node_t* list);

// The table-geometry step that reads a disk's partition table lives with
// the kinds: disk_list_update_geometry in engine/partition/partition.h.

// --- Backends ---------------------------------------------------------------

// The kind a disk's arch holds when it is opened. The disk layer knows no
// kinds: the partition layer names its None kind here while the program
// starts (engine/partition/none.cpp), so every opened disk starts as
// partition_none. Null in a program without the partition layer.
void disk_set_initial_arch(const arch_kind_t* kind);
const arch_kind_t* disk_initial_arch();

// Opens a device path or image file read-only and fills a record; null when
// it cannot be opened or has no size. Windows: "\\.\PhysicalDriveN",
// "\\.\C:". POSIX: any block device or regular file.
disk_dev_t* win32_open_disk(const char* path);   // win32 builds only
disk_dev_t* posix_open_disk(const char* path);   // native builds only

// The opener of the build's platform.
disk_dev_t* disk_open(const char* path);
