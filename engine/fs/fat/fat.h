// FAT12/16/32 and exFAT recognisers: the boot-sector tests, the partition
// probes (check_FAT, exfat_probe) and the whole-disk search recognisers
// (recover_FAT, exfat_from_search), the label rules and the EFI system
// partition mark. The boot-sector layout they share with the directory
// reader is in fat_boot.h.
//
// Not thread safe: recognisers write the process-wide text buffer and log,
// and read the disk through its (unlocked) record. Partition listing runs
// under the engine lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/fs/fat/fat_boot.h"
#include "engine/fs/probe_result.h"
#include "engine/partition/partition.h"

// The file-system kind this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_EXFAT = 4;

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

// The FAT partition probe: reads the boot sector at part_offset;
// PROBE_FOUND when recognised and filled, PROBE_NONE when not, PROBE_ERROR
// when the boot sector could not be read. Fits the probe registry.
probe_result_t check_FAT(disk_dev_t* disk, part_rec_t* part, int verbose);

// Where the whole-disk search looks for the FAT32 backup boot sector: sector
// 6 of a volume with 512-byte sectors.
constexpr uint64_t kFat32BackupBootOffset = 3072;

// The whole-disk search recogniser. With backup set, boot is the FAT32
// backup boot sector read at kFat32BackupBootOffset and the candidate start
// moves back by that much. Applies the EFI system partition rule.
probe_result_t recover_FAT(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part, int backup);

// The EFI system partition type GUID C12A7328-F81F-11D2-BA4B-00A0C93EC93B,
// in on-disk byte order.
extern const efi_guid_t kEfiSystemPartitionGuid;
extern const char kEfiSystemPartitionName[];  // "EFI System Partition"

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

// The exFAT partition probe; PROBE_FOUND when recognised. Fits the probe
// registry.
probe_result_t exfat_probe(disk_dev_t* disk, part_rec_t* part, int verbose);

// The whole-disk search recogniser, for sector 0 and for the backup boot
// sector: recognises the backup by its position and moves the candidate
// start back to where the volume begins.
probe_result_t exfat_from_search(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part);
