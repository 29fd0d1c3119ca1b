// FAT directory reader: lists the entries of a FAT12/16/32 directory,
// following cluster chains. Its one use here is the EFI system partition
// rule (does the root directory hold an entry named "EFI"?).
//
// Not thread safe: reads the disk through its record and writes the log.
// Reading a directory never changes dos_time_bias, so listing a volume does
// not move the dates of files carved later.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/disk/disk.h"
#include "engine/partition/partition.h"

// Parse flags.
constexpr uint32_t kFatDirListDeleted = 0x1;  // list deleted entries too
constexpr uint32_t kFatDirCluster12 = 0x2;    // cluster numbers are 12-bit
constexpr uint32_t kFatDirCluster16 = 0x4;    // 16-bit; neither flag: 28-bit

// A directory's clusters are read into one buffer of this size: enough for
// 65536 entries, the most a FAT directory may hold, at every cluster size.
constexpr uint32_t kFatDirMaxBytes = 2 * 1024 * 1024;

constexpr size_t kFatNameSize = 1024;  // names hold at most 1022 bytes

struct file_entry_t {
  file_entry_t* next;
  file_entry_t* prev;
  char name[kFatNameSize];
  uint32_t first_cluster;
  uint32_t mode;  // 0x81ED file, 0x41ED directory, 0x80 less when read-only
  uint32_t uid;
  uint32_t gid;
  uint64_t size;
  uint64_t access_time;
  uint64_t modification_time;
  uint64_t change_time;
  uint32_t deleted;
};

// Circular list head; an empty list points at itself.
struct file_list_t {
  file_entry_t* next;
  file_entry_t* prev;
};
void file_list_init(file_list_t* list);
// Frees every entry; returns how many there were.
unsigned free_file_list(file_list_t* list);

struct dir_listing_t {
  char current_path[1024];
  uint32_t flags;
  fs_kind_t fat_type;
  uint8_t boot[512];  // the listing's own copy of the boot sector
};

// The FAT entry of a cluster, FAT starting at fat_start (in sectors from the
// partition start); 0 when the FAT cannot be read.
uint32_t get_next_cluster_fat12(disk_dev_t* disk, const part_rec_t* part, uint64_t fat_start, uint32_t cluster);
uint32_t get_next_cluster_fat16(disk_dev_t* disk, const part_rec_t* part, uint64_t fat_start, uint32_t cluster);
uint32_t get_next_cluster_fat32(disk_dev_t* disk, const part_rec_t* part, uint64_t fat_start, uint32_t cluster);
uint32_t get_next_cluster(disk_dev_t* disk, uint32_t fat_type, uint64_t fat_start, const part_rec_t* part,
                          uint32_t cluster);

// 1 when value marks the end of a chain in a FAT of that type.
int fat_end_of_chain(uint32_t value, uint32_t fat_type);

// 0 when opened (boot sector read), -1 otherwise. The FAT type is the
// record's fs_kind.
int fat_listing_open(const part_rec_t* part, dir_listing_t* listing, disk_dev_t* disk);
void fat_listing_close(dir_listing_t* listing);

// Appends the entries of the directory at cluster (0 = root) to list; 0, or
// -1 when the boot copy cannot describe a volume.
int fat_read_dir(disk_dev_t* disk, const part_rec_t* part, dir_listing_t* listing, uint32_t cluster,
                 file_list_t* list);

// The fixed root directory of FAT12/16.
int fat1x_rootdir(disk_dev_t* disk, const part_rec_t* part, dir_listing_t* listing, file_list_t* list);

// 1 when the buffer (at least 64 bytes) starts with a FAT directory's "."
// and ".." entries; else 0.
int fat_dir_starts_with_dots(const uint8_t* buffer, size_t len);

// Parses 32-byte directory entries (with VFAT long names) into list.
void fat_parse_dir_entries(const uint8_t* buffer, size_t length, uint32_t flags, file_list_t* list);

// 1 when the root directory lists a live (not deleted) entry named exactly
// "EFI"; 0 otherwise, also when it cannot be read.
int fat_root_has_efi(const part_rec_t* part, disk_dev_t* disk);
