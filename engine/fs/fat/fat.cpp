// FAT12/16/32: boot-sector test, description and label, the partition probe
// and the whole-disk search recogniser with its EFI system partition mark.
#include "engine/fs/fat/fat.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/fs/fat/fat_dir.h"

const efi_guid_t kEfiSystemPartitionGuid = {{0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                             0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
const char kEfiSystemPartitionName[] = "EFI System Partition";

// comp_FAT compares at most this many sectors of each FAT: enough to catch
// a damaged copy without reading whole FATs of large volumes.
constexpr uint64_t kCompFatMaxSectors = 1000;
constexpr uint32_t kCompFatChunkSectors = 16;

namespace {

// A read counts only when it returns exactly what was asked.
bool read_exact(disk_dev_t* disk, void* buffer, uint32_t count, uint64_t offset) {
  return disk->pread(disk, buffer, count, offset) == static_cast<int32_t>(count);
}

bool bytes_at(const uint8_t* buf, size_t len, size_t off, const char* text, size_t n) {
  return fits(off, n, len) && memcmp(buf + off, text, n) == 0;
}

uint8_t read_u8(const uint8_t* buf, size_t len, size_t off) { return off < len ? buf[off] : 0; }

bool is_power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Both a text-buffer line and a log line at level.
#define FAT_REPORT(level, ...)      \
  do {                              \
    text_buffer_add(__VA_ARGS__);   \
    log_write(level, __VA_ARGS__);  \
  } while (0)

}  // namespace

bool fat_boot_parse(const uint8_t* boot, size_t len, fat_boot_info_t* info) {
  memset(info, 0, sizeof *info);
  if (len < kBootSectorBytes) return false;
  info->bytes_per_sector = read_le16(boot, len, kFatOffBytesPerSector);
  info->sectors_per_cluster = read_u8(boot, len, kFatOffSectorsPerCluster);
  info->reserved = read_le16(boot, len, kFatOffReserved);
  info->fat_count = read_u8(boot, len, kFatOffFatCount);
  info->root_entries = read_le16(boot, len, kFatOffRootEntries);
  info->media = read_u8(boot, len, kFatOffMedia);
  info->fat32_length = read_le32(boot, len, kFatOffFat32Length);
  info->root_cluster = read_le32(boot, len, kFatOffFat32RootCluster);
  uint16_t fat_length16 = read_le16(boot, len, kFatOffFatLength16);
  uint16_t sectors16 = read_le16(boot, len, kFatOffSectors16);
  info->fat_length = fat_length16 != 0 ? fat_length16 : info->fat32_length;
  info->sectors = sectors16 != 0 ? sectors16 : read_le32(boot, len, kFatOffSectors32);
  if (info->bytes_per_sector == 0 || info->sectors_per_cluster == 0) return false;
  info->root_dir_sectors =
      (static_cast<uint64_t>(info->root_entries) * 32 + info->bytes_per_sector - 1) / info->bytes_per_sector;
  info->fat2_start = info->fat_count == 2 ? info->reserved + info->fat_length : info->reserved;
  info->data_start = info->reserved + info->fat_count * info->fat_length + info->root_dir_sectors;
  if (info->sectors <= info->data_start) return false;
  info->clusters = (info->sectors - info->data_start) / info->sectors_per_cluster;
  if (info->clusters < kFat12MaxClusters) {
    info->fat_type = FS_FAT12;
  } else if (info->clusters < kFat16MaxClusters) {
    info->fat_type = FS_FAT16;
  } else {
    info->fat_type = FS_FAT32;
  }
  return true;
}

int fat_label_invalid(const char* label) {
  static const char kForbidden[] = "\"*/:<>?\\|";
  for (size_t i = 0; i < kFatLabelLen && label[i] != '\0'; i++) {
    unsigned char c = static_cast<unsigned char>(label[i]);
    if (c < 0x20 || c >= 0x80 || strchr(kForbidden, c) != nullptr) return 1;
  }
  return 0;
}

int test_FAT(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part) {
  // A sector shorter than a boot sector holds none of the fields below.
  if (len < kBootSectorBytes) return 1;
  const uint8_t jump = boot[kFatOffJump];
  const uint32_t fat_count = boot[kFatOffFatCount];
  if (read_le16(boot, len, kBootSignatureOff) != 0xAA55 || (jump != 0xEB && jump != 0xE9) ||
      (fat_count != 1 && fat_count != 2)) {
    return 1;
  }
  if (!(jump == 0xE9 || (jump == 0xEB && boot[2] == 0x90))) {
    FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Bad jump in FAT partition\n");
    return 1;
  }
  const uint32_t spc = boot[kFatOffSectorsPerCluster];
  if (!is_power_of_two(spc) || spc > 128) {
    FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Bad number of sectors per cluster\n");
    return 1;
  }
  if (fat_count == 1) FAT_REPORT(ENGINE_LOG_WARNING, "check_FAT: Unusual, only one FAT\n");
  const uint32_t bps = read_le16(boot, len, kFatOffBytesPerSector);
  if (bps != disk->sector_size || bps == 0) {
    FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: number of bytes per sector mismatches %u (FAT) != %u (HD)\n", bps,
               disk->sector_size);
    return 1;
  }
  fat_boot_info_t info;
  const bool sound_size = fat_boot_parse(boot, len, &info);
  if (info.media != 0xF0 && info.media < 0xF8) {
    FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Bad media descriptor (0x%02x!=0xf8)\n", info.media);
    return 1;
  }
  // A volume that ends before its data area would give a negative cluster
  // count, which wraps to a huge one and would pass as FAT32.
  if (!sound_size) {
    FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Bad number of sectors, %llu <= data start %llu\n",
               static_cast<unsigned long long>(info.sectors), static_cast<unsigned long long>(info.data_start));
    return 1;
  }
  const uint16_t sectors16 = read_le16(boot, len, kFatOffSectors16);
  const uint16_t fat_length16 = read_le16(boot, len, kFatOffFatLength16);
  uint64_t expected_fat_length = 0;
  if (info.fat_type == FS_FAT12) {
    if (sectors16 == 0) FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Incorrect size of partition\n");
    if (info.reserved != 1) {
      FAT_REPORT(ENGINE_LOG_WARNING, "check_FAT: Unusual number of reserved sectors %u (FAT), should be 1.\n",
                 info.reserved);
    }
    if (info.root_entries == 0 || info.root_entries % 16 != 0) {
      FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Bad number of entries in root dir\n");
      return 1;
    }
    if (fat_length16 == 0 || fat_length16 > 256) {
      FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Incorrect number of sectors per FAT\n");
      return 1;
    }
    expected_fat_length = ((info.clusters + 1 + (2 * static_cast<uint64_t>(bps)) / 3) * 3 / 2) / bps;
    if (!bytes_at(boot, len, kFatOffFat1xType, "FAT12   ", 8)) {
      FAT_REPORT(ENGINE_LOG_WARNING, "Should be marked as FAT12\n");
    }
    if (info.media != 0xF0) {
      FAT_REPORT(ENGINE_LOG_WARNING, "check_FAT: Unusual media descriptor (0x%02x!=0xf0)\n", info.media);
    }
  } else if (info.fat_type == FS_FAT16) {
    if (info.reserved != 1) {
      FAT_REPORT(ENGINE_LOG_WARNING, "check_FAT: Unusual number of reserved sectors %u (FAT), should be 1.\n",
                 info.reserved);
    }
    if (fat_length16 == 0) {
      FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Incorrect number of sectors per FAT\n");
      return 1;
    }
    if (info.root_entries == 0 || info.root_entries % 16 != 0) {
      FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Bad number of entries in root dir\n");
      return 1;
    }
    expected_fat_length = (2 * static_cast<uint64_t>(bps / 2) + 2 * info.clusters + 2) / bps;
    if (!bytes_at(boot, len, kFatOffFat1xType, "FAT16   ", 8)) {
      FAT_REPORT(ENGINE_LOG_WARNING, "Should be marked as FAT16\n");
    }
    if (info.media != 0xF8) {
      FAT_REPORT(ENGINE_LOG_WARNING, "check_FAT: Unusual media descriptor (0x%02x!=0xf8)\n", info.media);
    }
  } else {
    if (sectors16 != 0) {
      FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Incorrect size of partition\n");
      return 1;
    }
    if (info.root_entries != 0) {
      FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Bad number of entries in root dir\n");
      return 1;
    }
    if (boot[kFatOffFat32Version] != 0 || boot[kFatOffFat32Version + 1] != 0) {
      FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Bad FAT32 version, should be 0.0\n");
    }
    if (info.root_cluster < 2 || info.root_cluster >= info.clusters + 2) {
      FAT_REPORT(ENGINE_LOG_ERROR, "Bad root_cluster\n");
      return 1;
    }
    expected_fat_length = (4 * (static_cast<uint64_t>(bps / 4) + info.clusters) + 4) / bps;
    if (!bytes_at(boot, len, kFatOffFat32Type, "FAT32   ", 8)) {
      FAT_REPORT(ENGINE_LOG_WARNING, "Should be marked as FAT32\n");
    }
    if (info.media != 0xF8) {
      FAT_REPORT(ENGINE_LOG_WARNING, "check_FAT: Unusual media descriptor (0x%02x!=0xf8)\n", info.media);
    }
    const uint8_t drive = boot[kFatOffFat32Drive];
    if (drive != 0 && (drive < 0x80 || drive > 0x87)) {
      FAT_REPORT(ENGINE_LOG_WARNING, "Warning: Unusual drive number (0x%02x!=0x80)\n", drive);
    }
  }
  if (part->part_size != 0 && info.sectors > part->part_size / bps) {
    text_buffer_add("Error: size boot_sector %lu > partition %lu\n", static_cast<unsigned long>(info.sectors),
                    static_cast<unsigned long>(part->part_size / bps));
    log_write(ENGINE_LOG_ERROR, "test_FAT size boot_sector %lu > partition %lu\n",
              static_cast<unsigned long>(info.sectors), static_cast<unsigned long>(part->part_size / bps));
    return 1;
  }
  if (info.fat_length < expected_fat_length) {
    text_buffer_add("check_FAT: Incorrect number of sectors per FAT\n");
    return 1;
  }
  // The copies are compared for the diagnostics only; a difference is common
  // after an unclean removal and does not make the volume any less FAT.
  if (fat_count == 2) comp_FAT(disk, part, info.fat_length, info.reserved);
  const uint32_t heads = read_le16(boot, len, kFatOffHeads);
  const uint32_t spt = read_le16(boot, len, kFatOffSectorsPerTrack);
  if (heads != disk->geometry.heads) {
    text_buffer_add("Warning: number of heads/cylinder mismatches %u (FAT) != %u (HD)\n", heads,
                    disk->geometry.heads);
    log_write(ENGINE_LOG_WARNING, "heads/cylinder %u (FAT) != %u (HD)\n", heads, disk->geometry.heads);
  }
  if (spt != disk->geometry.sectors) {
    text_buffer_add("Warning: number of sectors per track mismatches %u (FAT) != %u (HD)\n", spt,
                    disk->geometry.sectors);
    log_write(ENGINE_LOG_WARNING, "sect/track %u (FAT) != %u (HD)\n", spt, disk->geometry.sectors);
  }
  return 0;
}

int comp_FAT(disk_dev_t* disk, const part_rec_t* part, uint64_t fat_length, uint64_t reserved) {
  const uint32_t ss = disk->sector_size;
  if (ss == 0) return 1;
  const uint64_t total = fat_length < kCompFatMaxSectors ? fat_length : kCompFatMaxSectors;
  std::vector<uint8_t> fat1(static_cast<size_t>(kCompFatChunkSectors) * ss);
  std::vector<uint8_t> fat2(fat1.size());
  const uint64_t fat1_start = part->part_offset + reserved * ss;
  const uint64_t fat2_start = fat1_start + fat_length * ss;
  for (uint64_t done = 0; done < total; done += kCompFatChunkSectors) {
    const uint64_t n = total - done < kCompFatChunkSectors ? total - done : kCompFatChunkSectors;
    const uint32_t bytes = static_cast<uint32_t>(n * ss);
    if (!read_exact(disk, fat1.data(), bytes, fat1_start + done * ss)) {
      log_write(ENGINE_LOG_ERROR, "comp_FAT: can't read FAT1\n");
      return 1;
    }
    if (!read_exact(disk, fat2.data(), bytes, fat2_start + done * ss)) {
      log_write(ENGINE_LOG_ERROR, "comp_FAT: can't read FAT2\n");
      return 1;
    }
    if (memcmp(fat1.data(), fat2.data(), bytes) != 0) {
      log_write(ENGINE_LOG_ERROR, "FAT differs, FAT sectors=%lu-%lu/%lu\n", static_cast<unsigned long>(done),
                static_cast<unsigned long>(done + n - 1), static_cast<unsigned long>(fat_length));
      return 1;
    }
  }
  return 0;
}

void fat32_set_part_name(disk_dev_t* disk, part_rec_t* part, const uint8_t* boot, size_t len) {
  part->volume_name[0] = '\0';
  fat_boot_info_t info;
  fat_boot_parse(boot, len, &info);
  const uint32_t spc = info.sectors_per_cluster;
  const uint32_t ss = disk->sector_size;
  if (spc >= 1 && spc <= 128 && info.root_cluster >= 2 && ss != 0) {
    const uint32_t cluster_bytes = spc * ss;
    std::vector<uint8_t> cluster(cluster_bytes);
    const uint64_t sector = static_cast<uint64_t>(info.fat_count) * info.fat32_length + info.reserved +
                            static_cast<uint64_t>(info.root_cluster - 2) * spc;
    if (!read_exact(disk, cluster.data(), cluster_bytes, part->part_offset + sector * ss)) {
      // Nothing was read, so there is no entry to walk: the boot sector's
      // label below stands in.
      log_write(ENGINE_LOG_ERROR, "fat32_set_part_name() cannot read FAT32 root cluster.\n");
    } else {
      const size_t entries = static_cast<size_t>(spc) * 16;
      for (size_t i = 0; i < entries && (i + 1) * 32 <= cluster_bytes; i++) {
        const uint8_t* entry = cluster.data() + i * 32;
        const uint8_t attr = entry[11];
        if ((attr & 0x08) != 0 && (attr & 0x0F) != 0x0F && entry[0] != 0xE5) {
          set_volume_name_trimmed(part, reinterpret_cast<const char*>(entry), kFatLabelLen);
          if (fat_label_invalid(part->volume_name)) part->volume_name[0] = '\0';
        }
        if (entry[0] == 0) break;
      }
    }
  }
  if (part->volume_name[0] == '\0') {
    log_write(ENGINE_LOG_INFO, "set_FAT_info: name from BS used\n");
    if (fits(kFatOffFat32Label, kFatLabelLen, len)) {
      set_volume_name_trimmed(part, reinterpret_cast<const char*>(boot + kFatOffFat32Label), kFatLabelLen);
      if (fat_label_invalid(part->volume_name)) part->volume_name[0] = '\0';
    }
  }
}

void set_FAT_info(const uint8_t* boot, size_t len, part_rec_t* part, disk_dev_t* disk) {
  part->volume_name[0] = '\0';
  fat_boot_info_t info;
  fat_boot_parse(boot, len, &info);
  part->blocksize = info.sectors_per_cluster * info.bytes_per_sector;
  if (info.fat_type == FS_FAT32) {
    part->fs_kind = FS_FAT32;
    if (part->superblock_found != 0) {
      engine_snprintf(part->info_text, sizeof part->info_text, "FAT32 found using backup sector, blocksize=%u",
                      part->blocksize);
    } else {
      engine_snprintf(part->info_text, sizeof part->info_text, "FAT32, blocksize=%u", part->blocksize);
    }
    fat32_set_part_name(disk, part, boot, len);
    return;
  }
  part->fs_kind = info.fat_type == FS_FAT16 ? FS_FAT16 : FS_FAT12;
  engine_snprintf(part->info_text, sizeof part->info_text, "%s, blocksize=%u",
                  part->fs_kind == FS_FAT16 ? "FAT16" : "FAT12", part->blocksize);
  if (read_u8(boot, len, kFatOffExtSignature) == 0x29 && fits(kFatOffFat1xLabel, kFatLabelLen, len)) {
    set_volume_name_trimmed(part, reinterpret_cast<const char*>(boot + kFatOffFat1xLabel), kFatLabelLen);
    if (fat_label_invalid(part->volume_name)) part->volume_name[0] = '\0';
  }
}

int check_FAT(disk_dev_t* disk, part_rec_t* part, int verbose) {
  const uint32_t ss = disk->sector_size;
  // Three sectors as the boot code area spans them, and never less than a
  // boot sector, so a tiny sector size cannot leave the fields unread.
  uint64_t want = 3 * static_cast<uint64_t>(ss);
  if (want < kBootSectorBytes) want = kBootSectorBytes;
  std::vector<uint8_t> boot(static_cast<size_t>(want));
  if (!read_exact(disk, boot.data(), static_cast<uint32_t>(want), part->part_offset)) {
    FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: can't read FAT boot sector\n");
    return 1;
  }
  if (test_FAT(boot.data(), boot.size(), disk, part) != 0) return 1;
  set_FAT_info(boot.data(), boot.size(), part, disk);
  return 0;
}

int recover_FAT(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part, int backup) {
  if (test_FAT(boot, len, disk, part) != 0) return 1;
  fat_boot_info_t info;
  fat_boot_parse(boot, len, &info);
  part->superblock_home = 0;
  part->superblock_size = kBootSectorBytes;
  part->part_size = info.sectors * info.bytes_per_sector;
  const bool fat32_backup = backup != 0 && info.fat_type == FS_FAT32;
  part->superblock_found = fat32_backup ? kFat32BackupBootOffset : 0;
  set_FAT_info(boot, len, part, disk);
  if (fat32_backup && part->part_offset >= kFat32BackupBootOffset) part->part_offset -= kFat32BackupBootOffset;
  if (strcmp(part->volume_name, "EFI") == 0 || fat_root_has_efi(part, disk) == 1) {
    engine_snprintf(part->table_name, sizeof part->table_name, "%s", kEfiSystemPartitionName);
    part->gpt_type_guid = kEfiSystemPartitionGuid;
  }
  return 0;
}

int fat_dir_starts_with_dots(const uint8_t* buffer, size_t len) {
  if (len < 64) return 0;
  if (memcmp(buffer, ".          ", 11) != 0 || memcmp(buffer + 32, "..         ", 11) != 0) return 0;
  const uint8_t a1 = buffer[11];
  const uint8_t a2 = buffer[43];
  return (a1 & 0x10) != 0 && a1 != 0x0F && (a2 & 0x10) != 0 && a2 != 0x0F ? 1 : 0;
}
