// The EFI GUID partition table: the primary header at LBA 1 or the backup
// header at the disk's last LBA, each with its partition entry array, both
// checked (signature, sizes, CRC-32s, self location, usable range, array
// size and placement) before any entry is used. The kind's row is
// partition_gpt (partition.h).
//
// Not thread safe: the reader writes the process-wide text buffer, and the
// file-system probes run with the process-wide log mask at 0.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/partition/partition.h"

// GPT header, little-endian, offsets from the start of its sector.
constexpr size_t kGptOffSignature = 0x00;     // "EFI PART"
constexpr size_t kGptOffRevision = 0x08;      // u32, 0x00010000
constexpr size_t kGptOffHeaderSize = 0x0C;    // u32, 92 .. sector size
constexpr size_t kGptOffHeaderCrc = 0x10;     // u32, over header-size bytes with this field 0
constexpr size_t kGptOffReserved = 0x14;      // u32, 0
constexpr size_t kGptOffMyLba = 0x18;         // u64, the LBA this header was read from
constexpr size_t kGptOffAlternateLba = 0x20;  // u64
constexpr size_t kGptOffFirstUsable = 0x28;   // u64
constexpr size_t kGptOffLastUsable = 0x30;    // u64
constexpr size_t kGptOffDiskGuid = 0x38;      // 16 bytes
constexpr size_t kGptOffEntryLba = 0x48;      // u64, start of the entry array
constexpr size_t kGptOffEntryCount = 0x50;    // u32, 1 .. kMaxGptEntries
constexpr size_t kGptOffEntrySize = 0x54;     // u32, multiple of 8, 128 .. 4096
constexpr size_t kGptOffEntryArrayCrc = 0x58; // u32, over count x size bytes
constexpr uint32_t kGptMinHeaderSize = 92;
constexpr uint32_t kGptRevision1 = 0x00010000;

// Entry, offsets from its start in the array.
constexpr size_t kGptEntOffType = 0x00;   // 16-byte type GUID, null = unused
constexpr size_t kGptEntOffUnique = 0x10; // 16-byte partition GUID
constexpr size_t kGptEntOffFirst = 0x20;  // u64 first LBA
constexpr size_t kGptEntOffLast = 0x28;   // u64 last LBA, inclusive
constexpr size_t kGptEntOffName = 0x38;   // 36 UTF-16LE code units
constexpr size_t kGptNameUnits = 36;

// The array is read whole; these caps keep it at most 16 MiB, far above
// the 128 entries of 128 bytes that every partitioning tool writes.
constexpr uint32_t kMaxGptEntries = 4096;
constexpr uint32_t kMinGptEntrySize = 128;
constexpr uint32_t kMaxGptEntrySize = 4096;
// The UEFI specification reserves at least this much for the array.
constexpr uint64_t kMinGptArrayBytes = 16384;

// {GUID, name} rows; gpt_type_name looks the record's type GUID up here.
struct gpt_type_name_t {
  efi_guid_t guid;
  const char* name;
};
extern const gpt_type_name_t gpt_type_names[];
extern const size_t gpt_type_names_count;

// Type GUIDs the file-system dispatch and the tests name.
extern const efi_guid_t kGptTypeMsData;      // EBD0A0A2-B9E5-4433-87C0-68B6B72699C7
extern const efi_guid_t kGptTypeMsReserved;  // E3C9E316-0B5C-4DB8-817D-F92DF00215AE
extern const efi_guid_t kGptTypeLinuxData;   // 0FC63DAF-8483-4772-8E79-3D69D8477DE4

// The name of the record's type GUID, or null (the GUID is then logged).
const char* gpt_type_name(const part_rec_t* part);

// Parses "C12A7328-F81F-11D2-BA4B-00A0C93EC93B" (either case) into on-disk
// byte order; false for anything else.
bool guid_from_text(const char* text, efi_guid_t* out);
// Writes the upper-case text form into out (at least 37 bytes).
void guid_to_text(const efi_guid_t& guid, char* out);

// Copies at most 36 UTF-16LE code units (len bytes available) into 8-bit
// text, stopping at a zero unit; units of 256 and above become '?'. text
// holds at least 37 bytes.
void utf16le_to_text(const uint8_t* name, size_t len, char* text);

// The kind's read_table: the primary table, else the backup; null when
// neither is sound or neither lists a partition.
part_node_t* read_part_gpt(disk_dev_t* disk, int verbose, int save_header);

// One header at lba and its array; null when a check fails or no entry is
// used.
part_node_t* read_part_gpt_at(disk_dev_t* disk, int verbose, int save_header, uint64_t lba);

// The kind's recognise_part: runs the file-system probes the type GUID
// calls for, with the log muted; PROBE_FOUND when recognised or nothing to
// test.
probe_result_t check_part_gpt(disk_dev_t* disk, int verbose, part_rec_t* part, int save_header);
