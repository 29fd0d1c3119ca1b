// The FAT boot sector: its layout and the values derived from it, shared
// by the FAT recognisers (fat.cpp) and the FAT directory reader
// (fat_dir.cpp), neither of which includes the other's header.
//
// Stateless; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/fs/boot_sector.h"
#include "engine/partition/fs_kind.h"

// The file-system kinds this family puts in part_rec_t::fs_kind.
constexpr fs_kind_t FS_FAT12 = 9;
constexpr fs_kind_t FS_FAT16 = 10;
constexpr fs_kind_t FS_FAT32 = 11;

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
constexpr size_t kBootSectorBytes = 512;
constexpr size_t kFatLabelLen = 11;

// The cluster counts that decide the FAT type (below: FAT12, FAT16).
constexpr uint64_t kFat12MaxClusters = 4085;
constexpr uint64_t kFat16MaxClusters = 65525;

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
