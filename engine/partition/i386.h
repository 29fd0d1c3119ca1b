// The Intel (PC MBR) partition table: the four primary entries of sector 0
// and the chain of extended boot records (EBRs) inside an extended
// partition. On-disk layout and the reader's public helpers; the kind's row
// is partition_i386 (partition.h).
//
// Not thread safe: the reader writes the process-wide text buffer and log;
// partition listing runs under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/common/byte_view.h"
#include "engine/disk/disk.h"
#include "engine/partition/partition.h"

// MBR and EBR, little-endian, offsets from the start of the sector. An EBR
// has the same layout; only its first 512 bytes are read, whatever the
// sector size.
constexpr size_t kMbrOffEntries = 0x1BE;  // four 16-byte entries
constexpr size_t kMbrEntrySize = 16;
constexpr size_t kMbrEntryCount = 4;
constexpr size_t kMbrOffSignature = 0x1FE;  // 55 AA
constexpr size_t kMbrBytes = 512;

// One entry, offsets from its start.
constexpr size_t kMbrEntOffBoot = 0x0;        // u8, non-zero: bootable
constexpr size_t kMbrEntOffStartHead = 0x1;   // u8
constexpr size_t kMbrEntOffStartSector = 0x2; // bits 0-5 sector, 6-7 cylinder bits 8-9
constexpr size_t kMbrEntOffStartCyl = 0x3;    // cylinder bits 0-7
constexpr size_t kMbrEntOffType = 0x4;        // u8, 0 = unused
constexpr size_t kMbrEntOffEndHead = 0x5;
constexpr size_t kMbrEntOffEndSector = 0x6;
constexpr size_t kMbrEntOffEndCyl = 0x7;
constexpr size_t kMbrEntOffStartLba = 0x8;    // u32, relative to a base
constexpr size_t kMbrEntOffSectors = 0xC;     // u32

// Logical and link records the EBR chain may add. Real disks carry a few
// dozen logical partitions at most; the count is tested before each EBR,
// so one EBR may still bring up to four more.
constexpr uint32_t kMaxLogicalRecords = 32;

// True for the extended ("link") types 0x05, 0x0F and 0x85.
bool i386_type_is_extended(uint32_t type);

// {code, name} rows in code order, ended by a row with a null name.
struct i386_type_name_t {
  uint32_t code;
  const char* name;
};
extern const i386_type_name_t i386_type_names[];

// The name of the record's i386_type, or null for a code without a row.
const char* i386_type_name(const part_rec_t* part);

// The text of an entry_error value ("" for 0 and for unknown values, which
// are logged).
const char* errmsg_i386_entry2partition(uint32_t error);

// Geometry stated by the MBR's used entries. 1 when the sector lacks 55 AA,
// else 0; *out is cleared unless the geometry is a usual one.
int get_geometry_from_i386mbr(byte_view sector, int verbose, disk_geometry_t* out);

// Fills part from one 16-byte entry (fields outside the view read as 0): offsets from base, asked status (a
// primary with its boot flag set becomes bootable), order, the CHS checks
// into entry_error, then the kind's file-system tests. Returns 0.
int i386_entry_to_part(byte_view entry, disk_dev_t* disk, part_rec_t* part, uint64_t base,
                       part_status_t asked_status, uint32_t order, int verbose, int save_header);

// The kind's recognise_part: runs the file-system probes that the type byte
// calls for; PROBE_FOUND when recognised or when there is nothing to test.
probe_result_t check_part_i386(disk_dev_t* disk, int verbose, part_rec_t* part, int save_header);

// The kind's read_table: a new sorted list, or null when sector 0 holds no
// MBR with a used entry.
part_node_t* read_part_i386(disk_dev_t* disk, int verbose, int save_header);

// Turns a boot record found inside an Intel partition into that partition;
// 0 when it did, 1 otherwise (always 1 for records of other kinds).
int i386_boot_record_to_part(part_rec_t* part, const uint8_t* sector, size_t len, disk_dev_t* disk);
