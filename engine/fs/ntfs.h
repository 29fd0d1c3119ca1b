// NTFS: the boot-sector test, the description with the volume name read
// from the master file table, the partition probe and the whole-disk search
// recogniser, which also takes the backup boot sector that mkntfs and
// Windows keep in the volume's last sector.
//
// Not thread safe: the recognisers write the process-wide text buffer and
// log, and read the disk through its record. Partition listing runs under
// the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The file-system kind this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_NTFS = 33;

// NTFS boot sector, little-endian, offsets from the start of the sector.
constexpr size_t kNtfsOffName = 0x03;               // "NTFS"
constexpr size_t kNtfsOffBytesPerSector = 0x0B;     // u16, compared with the disk, warning only
constexpr size_t kNtfsOffSectorsPerCluster = 0x0D;  // u8, 1..128, a power of two
constexpr size_t kNtfsOffReserved = 0x0E;           // u16, 0
constexpr size_t kNtfsOffFatCount = 0x10;           // u8, 0
constexpr size_t kNtfsOffFatFields = 0x11;          // 4 bytes: root entries, 16-bit sectors; all 0
constexpr size_t kNtfsOffFatLength = 0x16;          // u16, 0
constexpr size_t kNtfsOffSectorsPerTrack = 0x18;    // u16, compared with the disk, warning only
constexpr size_t kNtfsOffHeads = 0x1A;              // u16, compared with the disk, warning only
constexpr size_t kNtfsOffSectors32 = 0x20;          // u32, 0
constexpr size_t kNtfsOffTotalSectors = 0x28;       // u64, not 0; the backup sector lies past them
constexpr size_t kNtfsOffMftCluster = 0x30;         // u64
constexpr size_t kNtfsOffClustersPerMftRecord = 0x40;  // i8: above 0 clusters, else 2^-value bytes
constexpr size_t kNtfsBootSectorBytes = 512;

// The MFT record of the volume itself ($Volume) and its name attribute.
constexpr uint32_t kNtfsVolumeRecord = 3;
constexpr uint32_t kNtfsAttrVolumeName = 0x60;
constexpr uint32_t kNtfsAttrEnd = 0xFFFFFFFF;
// The smallest record that can hold a record header; below it the boot
// sector's record size is damage.
constexpr uint32_t kNtfsMinRecordSize = 42;
// NTFS writes records of 1 KiB (4 KiB on 4Kn disks); anything past 64 KiB
// is a damaged boot sector, and its size is never used for a read.
constexpr uint32_t kNtfsMaxRecordSize = 65536;

// Volume size in bytes, bytes per sector x (total sectors + 1); false when
// that does not fit in 64 bits.
bool ntfs_volume_size(const uint8_t* boot, size_t len, uint64_t* size);

// 0 when the boot sector is NTFS and fits the partition (when its size is
// known); 1 otherwise. Geometry and sector-size differences are warnings.
int ntfs_boot_test(disk_dev_t* disk, const uint8_t* boot, size_t len, const part_rec_t* part, int verbose);

// Sets fs_kind, blocksize, info_text and volume_name.
void ntfs_fill_info(part_rec_t* part, const uint8_t* boot, size_t len, disk_dev_t* disk);

// The MFT record size the boot sector gives, or 0 when it is outside
// kNtfsMinRecordSize..kNtfsMaxRecordSize.
uint32_t ntfs_mft_record_size(const uint8_t* boot, size_t len);

// Puts the $Volume name into volume_name when it can be read; leaves it
// alone otherwise.
void ntfs_read_volume_name(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part);

// The volume name from an MFT record as stored (no update sequence
// applied): true with the name (possibly empty) in name[size] when the
// record holds a resident name attribute inside it.
bool ntfs_volume_name_from_record(const uint8_t* record, size_t len, char* name, size_t size);

// The partition probe: reads the boot sector at part_offset; PROBE_FOUND
// when recognised and described. Fits the probe registry.
probe_result_t ntfs_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The search-time recogniser, for sector 0 and (backup set) for the disk's
// last sector, where it moves the candidate start back to where the volume
// begins; confirmed by ntfs_boot_test.
probe_result_t ntfs_from_search(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part, int backup);
