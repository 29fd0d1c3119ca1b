// FAT12/16/32 and exFAT recognisers: the boot-sector tests, the partition
// probes (check_FAT, exfat_probe) and the whole-disk search recognisers
// (recover_FAT, exfat_from_search), the label rules and the EFI system
// partition mark.
//
// Not thread safe: recognisers write the process-wide text buffer and log,
// and read the disk through its (unlocked) record. Partition listing runs
// under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/partition/partition.h"

// FAT boot sector, little-endian, offsets from the start of the sector.
constexpr size_t kFatOffJump = 0x00;            // EB xx 90 or E9 xx xx
constexpr size_t kFatOffBytesPerSector = 0x0B;  // u16, must equal the disk's sector size
constexpr size_t kFatOffSectorsPerCluster = 0x0D;  // u8, power of two 1..128
constexpr size_t kFatOffReserved = 0x0E;        // u16, start of FAT 1
constexpr size_t kFatOffFatCount = 0x10;        // u8, 1 or 2
constexpr size_t kFatOffRootEntries = 0x11;     // u16, 0 on FAT32
constexpr size_t kFatOffSectors16 = 0x13;       // u16, 0: use the 32-bit field
constexpr size_t kFatOffMedia = 0x15;           // u8, F0 or F8..FF
constexpr size_t kFatOffFatLength16 = 0x16;     // u16, 0: use the FAT32 field
constexpr size_t kFatOffSectorsPerTrack = 0x18; // u16
constexpr size_t kFatOffHeads = 0x1A;           // u16
constexpr size_t kFatOffSectors32 = 0x20;       // u32
constexpr size_t kFatOffFat32Length = 0x24;     // u32
constexpr size_t kFatOffExtSignature = 0x26;    // u8, 0x29 on FAT12/16 with a label
constexpr size_t kFatOffFat32Version = 0x2A;    // 2 bytes, 0.0
constexpr size_t kFatOffFat1xLabel = 0x2B;      // 11 bytes
constexpr size_t kFatOffFat32RootCluster = 0x2C;  // u32
constexpr size_t kFatOffFat1xType = 0x36;       // "FAT12   " / "FAT16   "
constexpr size_t kFatOffFat32Drive = 0x40;      // u8, 0 or 0x80..0x87
constexpr size_t kFatOffFat32Label = 0x47;      // 11 bytes
constexpr size_t kFatOffFat32Type = 0x52;       // "FAT32   "
constexpr size_t kBootSignatureOff = 0x1FE;     // 55 AA
constexpr size_t kBootSectorBytes = 512;
constexpr size_t kFatLabelLen = 11;

// The cluster counts that decide the FAT type (below: FAT12, FAT16).
constexpr uint64_t kFat12MaxClusters = 4085;
constexpr uint64_t kFat16MaxClusters = 65525;

// Where the whole-disk search looks for the FAT32 backup boot sector: sector
// 6 of a volume with 512-byte sectors.
constexpr uint64_t kFat32BackupBootOffset = 3072;

// The fields and derived values of a FAT boot sector (in sectors unless
// named otherwise).
struct fat_boot_info_t {
  uint32_t bytes_per_sector;
  uint32_t sectors_per_cluster;
  uint32_t reserved;
  uint32_t fat_count;
  uint32_t root_entries;
  uint32_t media;
  uint32_t fat32_length;
  uint32_t root_cluster;
  uint64_t fat_length;
  uint64_t sectors;
  uint64_t root_dir_sectors;
  uint64_t fat2_start;
  uint64_t data_start;
  uint64_t clusters;  // 0 when sectors does not reach past data_start
  fs_kind_t fat_type;  // FS_FAT12, FS_FAT16 or FS_FAT32 by cluster count
};

// Reads the fields and derived values. Returns false, with *info still
// filled as far as possible, when bytes per sector or sectors per cluster is
// 0, the buffer holds less than a boot sector, or the volume's sectors do not
// reach past its data start (a count of clusters would be negative).
bool fat_boot_parse(const uint8_t* boot, size_t len, fat_boot_info_t* info);

// 0 when the boot sector describes a sound FAT file system on this disk and
// partition, 1 otherwise; diagnostics go to the text buffer and the log.
int test_FAT(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part);

// Sets fs_kind, blocksize, info_text and volume_name from an accepted boot
// sector (reads the FAT32 root cluster for its label).
void set_FAT_info(const uint8_t* boot, size_t len, part_rec_t* part, disk_dev_t* disk);

// The FAT32 label: the volume-label entry of the root cluster, else the boot
// sector's label field.
void fat32_set_part_name(disk_dev_t* disk, part_rec_t* part, const uint8_t* boot, size_t len);

// 1 when one of the first 11 characters, up to a zero byte, is a control
// character, at or above 0x80, or one of " * / : < > ? \ |; else 0.
int fat_label_invalid(const char* label);

// 0 when the first min(fat_length, 1000) sectors of the two FATs are equal;
// 1 when they differ or cannot be read.
int comp_FAT(disk_dev_t* disk, const part_rec_t* part, uint64_t fat_length, uint64_t reserved);

// The FAT partition probe: reads the boot sector at part_offset; 0 when
// recognised and filled, 1 otherwise. Fits the probe registry.
int check_FAT(disk_dev_t* disk, part_rec_t* part, int verbose);

// The whole-disk search recogniser. With backup set, boot is the FAT32
// backup boot sector read at kFat32BackupBootOffset and the candidate start
// moves back by that much. Applies the EFI system partition rule.
int recover_FAT(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part, int backup);

// The EFI system partition type GUID C12A7328-F81F-11D2-BA4B-00A0C93EC93B,
// in on-disk byte order.
extern const efi_guid_t kEfiSystemPartitionGuid;
extern const char kEfiSystemPartitionName[];  // "EFI System Partition"

// 1 when the buffer (at least 64 bytes) starts with a FAT directory's "."
// and ".." entries; else 0.
int fat_dir_starts_with_dots(const uint8_t* buffer, size_t len);

// --- exFAT ------------------------------------------------------------------

// exFAT boot sector.
constexpr size_t kExfatOffName = 0x03;           // "EXFAT   "
constexpr size_t kExfatOffPartitionOffset = 0x40;  // u64, sectors
constexpr size_t kExfatOffVolumeLength = 0x48;   // u64, sectors
constexpr size_t kExfatOffBytesPerSectorShift = 0x6C;     // u8, 9..12
constexpr size_t kExfatOffSectorsPerClusterShift = 0x6D;  // u8, 0..25-bps shift
// The main boot region is twelve sectors; the backup region follows it.
constexpr uint32_t kExfatBootRegionSectors = 12;

// 0 when 55 AA, "EXFAT   " and shifts inside their published ranges stand in
// the sector; 1 otherwise.
int exfat_boot_test(const uint8_t* boot, size_t len);

// Fills fs_kind, blocksize and info_text; empties volume_name.
void exfat_fill_info(part_rec_t* part, const uint8_t* boot, size_t len);

// The exFAT partition probe; 0 when recognised. Fits the probe registry.
int exfat_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The whole-disk search recogniser, for sector 0 and for the backup boot
// sector: recognises the backup by its position and moves the candidate
// start back to where the volume begins.
int exfat_from_search(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part);
