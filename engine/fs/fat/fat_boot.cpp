// The FAT boot sector's fields and the values derived from them.
#include "engine/fs/fat/fat_boot.h"

#include <cstring>

#include "engine/common/byte_view.h"

bool fat_boot_parse(const uint8_t* boot, size_t len, fat_boot_info_t* info) {
  // Zeroes *info first, so a short buffer returns false with every field 0 and later checks return
  // with the earlier fields set.
  memset(info, 0, sizeof *info);
  const byte_view b(boot, len);
  if (len < kBootSectorBytes) return false;
  info->bytes_per_sector = b.le16(kFatOffBytesPerSector);
  info->sectors_per_cluster = b.u8(kFatOffSectorsPerCluster);
  info->reserved = b.le16(kFatOffReserved);
  info->fat_count = b.u8(kFatOffFatCount);
  info->root_entries = b.le16(kFatOffRootEntries);
  info->media = b.u8(kFatOffMedia);
  info->fat32_length = b.le32(kFatOffFat32Length);
  info->root_cluster = b.le32(kFatOffFat32RootCluster);
  const uint16_t fat_length16 = b.le16(kFatOffFatLength16);
  const uint16_t sectors16 = b.le16(kFatOffSectors16);
  // A zero 16-bit field defers to the 32-bit one; FAT32 sets both 16-bit fields to 0.
  info->fat_length = fat_length16 != 0 ? fat_length16 : info->fat32_length;
  info->sectors = sectors16 != 0 ? sectors16 : b.le32(kFatOffSectors32);
  if (info->bytes_per_sector == 0 || info->sectors_per_cluster == 0) return false;
  // Rounds up to whole sectors: 512 entries × 32 bytes / 512 = 32 sectors; FAT32 gives 0.
  info->root_dir_sectors =
      (static_cast<uint64_t>(info->root_entries) * 32 + info->bytes_per_sector - 1) / info->bytes_per_sector;
  // With one FAT, the second FAT's start equals the first's.
  info->fat2_start = info->fat_count == 2 ? info->reserved + info->fat_length : info->reserved;
  info->data_start = info->reserved + info->fat_count * info->fat_length + info->root_dir_sectors;
  // Keeps the unsigned subtraction below from wrapping.
  if (info->sectors <= info->data_start) return false;
  info->clusters = (info->sectors - info->data_start) / info->sectors_per_cluster;
  // Bounds are exclusive: 4084 clusters is FAT12, 4085 is FAT16.
  if (info->clusters < kFat12MaxClusters) {
    info->fat_type = FS_FAT12;
  } else if (info->clusters < kFat16MaxClusters) {
    info->fat_type = FS_FAT16;
  } else {
    info->fat_type = FS_FAT32;
  }
  return true;
}
