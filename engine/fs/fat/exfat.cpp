// exFAT: the boot-sector test, the partition probe, the whole-disk search
// recogniser, which also accepts the backup boot region, and the prober.
#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fat/fat.h"
#include "engine/fs/fs_table.h"

// A boot sector: the search nominates it by its 55 AA.
constexpr fs_magic_t kExfatMagics[] = {{SEARCH_TYPE_0, kBootSignatureOff, le16_magic(kBootSignature)}};

// Published ranges of the two shifts: sectors of 512 to 4096 bytes, clusters
// of at most 32 MiB. Anything else is not an exFAT boot sector, and a shift
// of 32 or more would be undefined.
constexpr uint8_t kExfatMinBytesPerSectorShift = 9;
constexpr uint8_t kExfatMaxBytesPerSectorShift = 12;
constexpr uint8_t kExfatMaxClusterShift = 25;  // bytes-per-sector + sectors-per-cluster shifts

int exfat_boot_test(const uint8_t* boot, size_t len) {
  const byte_view b(boot, len);
  if (len < kBootSectorBytes) return 1;
  if (b.le16(kBootSignatureOff) != kBootSignature) return 1;
  if (!b.equals_text(kExfatOffName, "EXFAT   ")) return 1;
  const uint8_t bps_shift = b.u8(kExfatOffBytesPerSectorShift);
  const uint8_t spc_shift = b.u8(kExfatOffSectorsPerClusterShift);
  if (bps_shift < kExfatMinBytesPerSectorShift || bps_shift > kExfatMaxBytesPerSectorShift) return 1;
  if (spc_shift > kExfatMaxClusterShift - bps_shift) return 1;
  return 0;
}

void exfat_fill_info(part_rec_t* part, const uint8_t* boot, size_t len) {
  part->fs_kind = FS_EXFAT;
  part->volume_name[0] = '\0';
  const byte_view b(boot, len);
  const uint32_t shift = static_cast<uint32_t>(b.u8(kExfatOffBytesPerSectorShift)) + b.u8(kExfatOffSectorsPerClusterShift);
  part->blocksize = shift <= kExfatMaxClusterShift ? (1u << shift) : 0;
  if (part->superblock_found != 0) {
    engine_snprintf(part->info_text, sizeof part->info_text, "exFAT found using backup sector, blocksize=%u",
                    part->blocksize);
  } else {
    engine_snprintf(part->info_text, sizeof part->info_text, "exFAT, blocksize=%u", part->blocksize);
  }
}

probe_result_t exfat_probe(disk_dev_t* disk, part_rec_t* part, int verbose) {
  uint8_t boot[kBootSectorBytes];
  const disk_read_t r = disk_read(disk, boot, sizeof boot, part->part_offset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (exfat_boot_test(boot, sizeof boot) != 0) return PROBE_NONE;
  exfat_fill_info(part, boot, sizeof boot);
  return PROBE_FOUND;
}

probe_result_t exfat_from_search(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part) {
  if (exfat_boot_test(boot, len) != 0) return PROBE_NONE;
  const byte_view b(boot, len);
  const uint8_t bps_shift = b.u8(kExfatOffBytesPerSectorShift);
  const uint64_t region = static_cast<uint64_t>(kExfatBootRegionSectors) << bps_shift;
  const uint64_t volume_offset_sectors = b.le64(kExfatOffPartitionOffset);
  const uint64_t volume_length = b.le64(kExfatOffVolumeLength);
  const uint64_t ss = disk->sector_size;
  part->superblock_home = 0;
  part->superblock_size = static_cast<uint32_t>(region);
  // Saturate: a hostile length must not wrap to a small size.
  part->part_size = ss != 0 && volume_length > UINT64_MAX / ss ? UINT64_MAX : volume_length * ss;
  // The backup region follows the main one: this sector is the backup when
  // it stands one region after where the volume says it begins (on the
  // disk, or at byte 0 of a disk without a partition table).
  bool is_backup = false;
  if (ss == 0 || volume_offset_sectors <= (UINT64_MAX - region) / ss) {
    is_backup = part->part_offset == volume_offset_sectors * ss + region;
  }
  if (disk->arch == &partition_none && part->part_offset == region) is_backup = true;
  if (is_backup) {
    part->superblock_found = region;
    part->part_offset -= region;
  }
  exfat_fill_info(part, boot, len);
  return PROBE_FOUND;
}

const fs_kind_row_t kExfatKinds[] = {{FS_EXFAT, "exFAT"}};
const fs_route_t kExfatRoutes[] = {{ROUTE_I386, 0x07, 2}, {ROUTE_I386, 0x17, 2}, {ROUTE_GPT, GPT_CLASS_MS_DATA, 2}};
const fs_prober_t exfat_prober = {"exfat_probe", exfat_probe, kExfatKinds,
                                  exfat_from_search, kExfatMagics, kExfatRoutes};
