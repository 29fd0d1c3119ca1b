// FAT12/16/32: boot-sector test, description and label, the partition probe,
// the whole-disk search recogniser with its EFI system partition mark, and
// the prober.
#include "engine/fs/fat/fat.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fat/fat_dir.h"
#include "engine/fs/fs_table.h"

// A boot sector: the search nominates it by its 55 AA.
constexpr fs_magic_t kFatMagics[] = {{SEARCH_TYPE_0, kBootSignatureOff, le16_magic(kBootSignature)}};

// recover_FAT writes this into gpt_type_guid when the volume looks like an EFI system partition.
const efi_guid_t kEfiSystemPartitionGuid = {{0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                             0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B}};
// recover_FAT copies this into table_name in the same case.
const char kEfiSystemPartitionName[] = "EFI System Partition";

// comp_FAT compares at most this many sectors of each FAT: enough to catch
// a damaged copy without reading whole FATs of large volumes.
constexpr uint64_t kCompFatMaxSectors = 1000;
// comp_FAT reads both FATs in chunks of 16 sectors, so each of its two buffers holds 16 x sector
// size bytes.
constexpr uint32_t kCompFatChunkSectors = 16;

namespace {

// v & (v - 1) clears the lowest set bit, so only a single-bit value gives 0: 8 & 7 = 0, but 12 &
// 11 = 8. Zero is excluded first.
bool is_power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Both a text-buffer line and a log line at level.
#define FAT_REPORT(level, ...)      \
  do {                              \
    text_buffer_add(__VA_ARGS__);   \
    log_write(level, __VA_ARGS__);  \
  } while (0)

}  // namespace

// Returns 1 at the first byte below 0x20, at or above 0x80, or among the forbidden characters. It
// stops at a NUL or after kFatLabelLen bytes, so an empty label is valid.
int fat_label_invalid(const char* label) {
  static const char kForbidden[] = "\"*/:<>?\\|";
  for (size_t i = 0; i < kFatLabelLen && label[i] != '\0'; i++) {
    unsigned char c = static_cast<unsigned char>(label[i]);
    if (c < 0x20 || c >= 0x80 || strchr(kForbidden, c) != nullptr) return 1;
  }
  return 0;
}

// Any failure that rules out FAT returns 1. Oddities such as one FAT, a missing type text or a
// geometry mismatch are only reported to the text buffer and the log. Needs at least a boot
// sector's bytes and a disk whose sector size the volume shares. It may also read the disk through
// comp_FAT.
int test_FAT(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part) {
  const byte_view b(boot, len);
  // A sector shorter than a boot sector holds none of the fields below.
  if (len < kBootSectorBytes) return 1;
  const uint8_t jump = b.u8(kFatOffJump);
  const uint32_t fat_count = b.u8(kFatOffFatCount);
  if (b.le16(kBootSignatureOff) != kBootSignature || (jump != 0xEB && jump != 0xE9) ||
      (fat_count != 1 && fat_count != 2)) {
    return 1;
  }
  // E9 is a near jump and is accepted alone; EB is a short jump and must be followed by 0x90 in
  // the third byte.
  if (!(jump == 0xE9 || (jump == 0xEB && b.u8(kFatOffJump + 2) == 0x90))) {
    FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Bad jump in FAT partition\n");
    return 1;
  }
  const uint32_t spc = b.u8(kFatOffSectorsPerCluster);
  // Allows 1, 2, 4 and so on up to 128 sectors per cluster.
  if (!is_power_of_two(spc) || spc > 128) {
    FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Bad number of sectors per cluster\n");
    return 1;
  }
  if (fat_count == 1) FAT_REPORT(ENGINE_LOG_WARNING, "check_FAT: Unusual, only one FAT\n");
  const uint32_t bps = b.le16(kFatOffBytesPerSector);
  // The volume's sector size must equal the disk's, so a 512-byte-sector FAT on a 4096-byte-sector
  // disk is rejected here.
  if (bps != disk->sector_size || bps == 0) {
    FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: number of bytes per sector mismatches %u (FAT) != %u (HD)\n", bps,
               disk->sector_size);
    return 1;
  }
  fat_boot_info_t info;
  const bool sound_size = fat_boot_parse(boot, len, &info);
  // Media F0 and F8 to FF pass. This byte is tested before the size verdict of fat_boot_parse.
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
  const uint16_t sectors16 = b.le16(kFatOffSectors16);
  const uint16_t fat_length16 = b.le16(kFatOffFatLength16);
  uint64_t expected_fat_length = 0;
  // For FAT12, a zero 16-bit sector count and an unusual reserved count are only reported.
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
    // FAT12 needs 1.5 bytes per entry. With bps 512 and 2000 clusters: (2000 + 1 + 341) x 3 / 2 =
    // 3513 bytes, / 512 = 6 sectors.
    expected_fat_length = ((info.clusters + 1 + (2 * static_cast<uint64_t>(bps)) / 3) * 3 / 2) / bps;
    if (!b.equals_text(kFatOffFat1xType, "FAT12   ")) {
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
    // FAT16 needs 2 bytes per entry, plus bps rounding. With bps 512 and 20000 clusters: (512 +
    // 40000 + 2) / 512 = 79 sectors.
    expected_fat_length = (2 * static_cast<uint64_t>(bps / 2) + 2 * info.clusters + 2) / bps;
    if (!b.equals_text(kFatOffFat1xType, "FAT16   ")) {
      FAT_REPORT(ENGINE_LOG_WARNING, "Should be marked as FAT16\n");
    }
    if (info.media != 0xF8) {
      FAT_REPORT(ENGINE_LOG_WARNING, "check_FAT: Unusual media descriptor (0x%02x!=0xf8)\n", info.media);
    }
  } else {
    // FAT32 keeps its sector count only in the 32-bit field and has no fixed root directory, so
    // either 16-bit value being nonzero rejects it. A nonzero version is only reported.
    if (sectors16 != 0) {
      FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Incorrect size of partition\n");
      return 1;
    }
    if (info.root_entries != 0) {
      FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Bad number of entries in root dir\n");
      return 1;
    }
    if (b.le16(kFatOffFat32Version) != 0) {
      FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: Bad FAT32 version, should be 0.0\n");
    }
    // Data clusters are numbered from 2 to clusters + 1, and the root must be one of them.
    if (info.root_cluster < 2 || info.root_cluster >= info.clusters + 2) {
      FAT_REPORT(ENGINE_LOG_ERROR, "Bad root_cluster\n");
      return 1;
    }
    // FAT32 needs 4 bytes per entry. With bps 512 and 100000 clusters: (4 x (128 + 100000) + 4) /
    // 512 = 782 sectors.
    expected_fat_length = (4 * (static_cast<uint64_t>(bps / 4) + info.clusters) + 4) / bps;
    if (!b.equals_text(kFatOffFat32Type, "FAT32   ")) {
      FAT_REPORT(ENGINE_LOG_WARNING, "Should be marked as FAT32\n");
    }
    if (info.media != 0xF8) {
      FAT_REPORT(ENGINE_LOG_WARNING, "check_FAT: Unusual media descriptor (0x%02x!=0xf8)\n", info.media);
    }
    const uint8_t drive = b.u8(kFatOffFat32Drive);
    // Drive numbers 0 and 0x80 to 0x87 are quiet; any other value only warns.
    if (drive != 0 && (drive < 0x80 || drive > 0x87)) {
      FAT_REPORT(ENGINE_LOG_WARNING, "Warning: Unusual drive number (0x%02x!=0x80)\n", drive);
    }
  }
  // The test divides instead of multiplying, so a huge sector count cannot overflow. A part_size
  // of 0 means the size is unknown and skips the test.
  if (part->part_size != 0 && info.sectors > part->part_size / bps) {
    text_buffer_add("Error: size boot_sector %lu > partition %lu\n", static_cast<unsigned long>(info.sectors),
                    static_cast<unsigned long>(part->part_size / bps));
    log_write(ENGINE_LOG_ERROR, "test_FAT size boot_sector %lu > partition %lu\n",
              static_cast<unsigned long>(info.sectors), static_cast<unsigned long>(part->part_size / bps));
    return 1;
  }
  // A FAT shorter than the cluster count needs is rejected. This one goes to the text buffer only.
  if (info.fat_length < expected_fat_length) {
    text_buffer_add("check_FAT: Incorrect number of sectors per FAT\n");
    return 1;
  }
  // The copies are compared for the diagnostics only; a difference is common
  // after an unclean removal and does not make the volume any less FAT.
  if (fat_count == 2) comp_FAT(disk, part, info.fat_length, info.reserved);
  // Geometry mismatches only warn; test_FAT still returns 0.
  const uint32_t heads = b.le16(kFatOffHeads);
  const uint32_t spt = b.le16(kFatOffSectorsPerTrack);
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

// FAT1 begins after the reserved sectors and FAT2 fat_length sectors after it. Returns 1 on a
// sector size of 0, on a failed read or at the first differing chunk. Returns 0 when up to 1000
// sectors match, or when fat_length is 0 and nothing is read.
int comp_FAT(disk_dev_t* disk, const part_rec_t* part, uint64_t fat_length, uint64_t reserved) {
  const uint32_t ss = disk->sector_size;
  if (ss == 0) return 1;
  const uint64_t total = fat_length < kCompFatMaxSectors ? fat_length : kCompFatMaxSectors;
  std::vector<uint8_t> fat1(static_cast<size_t>(kCompFatChunkSectors) * ss);
  std::vector<uint8_t> fat2(fat1.size());
  const uint64_t fat1_start = part->part_offset + reserved * ss;
  const uint64_t fat2_start = fat1_start + fat_length * ss;
  for (uint64_t done = 0; done < total; done += kCompFatChunkSectors) {
    // The last chunk may be short: 1000 sectors give 62 chunks of 16 (992 sectors) and then one of
    // 8.
    const uint64_t n = total - done < kCompFatChunkSectors ? total - done : kCompFatChunkSectors;
    const uint32_t bytes = static_cast<uint32_t>(n * ss);
    if (disk_read(disk, fat1.data(), bytes, fat1_start + done * ss) != DISK_READ_OK) {
      log_write(ENGINE_LOG_ERROR, "comp_FAT: can't read FAT1\n");
      return 1;
    }
    if (disk_read(disk, fat2.data(), bytes, fat2_start + done * ss) != DISK_READ_OK) {
      log_write(ENGINE_LOG_ERROR, "comp_FAT: can't read FAT2\n");
      return 1;
    }
    if (!byte_view(fat1.data(), bytes).equals(0, fat2.data(), bytes)) {
      log_write(ENGINE_LOG_ERROR, "FAT differs, FAT sectors=%lu-%lu/%lu\n", static_cast<unsigned long>(done),
                static_cast<unsigned long>(done + n - 1), static_cast<unsigned long>(fat_length));
      return 1;
    }
  }
  return 0;
}

// Takes the label from a volume-label entry in the root cluster and falls back to the boot
// sector's label. An invalid label in either place leaves the name empty.
void fat32_set_part_name(disk_dev_t* disk, part_rec_t* part, const uint8_t* boot, size_t len) {
  part->volume_name[0] = '\0';
  fat_boot_info_t info;
  fat_boot_parse(boot, len, &info);
  const uint32_t spc = info.sectors_per_cluster;
  const uint32_t ss = disk->sector_size;
  if (spc >= 1 && spc <= 128 && info.root_cluster >= 2 && ss != 0) {
    const uint32_t cluster_bytes = spc * ss;
    std::vector<uint8_t> cluster(cluster_bytes);
    // The root cluster's sector is reserved + FATs + (root_cluster - 2) x spc. With 32 reserved
    // sectors, two FATs of 1000 sectors and root cluster 2, that is sector 2032.
    const uint64_t sector = static_cast<uint64_t>(info.fat_count) * info.fat32_length + info.reserved +
                            static_cast<uint64_t>(info.root_cluster - 2) * spc;
    if (disk_read(disk, cluster.data(), cluster_bytes, part->part_offset + sector * ss) != DISK_READ_OK) {
      // Nothing was read, so there is no entry to walk: the boot sector's
      // label below stands in.
      log_write(ENGINE_LOG_ERROR, "fat32_set_part_name() cannot read FAT32 root cluster.\n");
    } else {
      const byte_view dir(cluster.data(), cluster.size());
      // The walk covers spc x 16 entries of 32 bytes, and dir.has also stops it at the buffer's
      // end.
      const size_t entries = static_cast<size_t>(spc) * 16;
      for (size_t i = 0; i < entries && dir.has(i * 32, 32); i++) {
        const byte_view entry = dir.sub(i * 32, 32);
        const uint8_t attr = entry.u8(11);
        // The label bit is required, the 0x0F pattern of a long-name entry is refused and a
        // deleted entry (0xE5) is skipped. The loop does not stop at a match, so a later label
        // entry overwrites an earlier one.
        if ((attr & 0x08) != 0 && (attr & 0x0F) != 0x0F && entry.u8(0) != 0xE5) {
          set_volume_name_trimmed(part, reinterpret_cast<const char*>(entry.ptr(0, kFatLabelLen)), kFatLabelLen);
          if (fat_label_invalid(part->volume_name)) part->volume_name[0] = '\0';
        }
        // A first byte of 0 ends the directory. It is tested after the label test, so that entry
        // itself is never taken as a label.
        if (entry.u8(0) == 0) break;
      }
    }
  }
  // Also reached when the cluster read failed or the fields were out of range.
  if (part->volume_name[0] == '\0') {
    log_write(ENGINE_LOG_INFO, "set_FAT_info: name from BS used\n");
    if (const uint8_t* label = byte_view(boot, len).ptr(kFatOffFat32Label, kFatLabelLen)) {
      set_volume_name_trimmed(part, reinterpret_cast<const char*>(label), kFatLabelLen);
      if (fat_label_invalid(part->volume_name)) part->volume_name[0] = '\0';
    }
  }
}

// Sets fs_kind, blocksize and info_text. For FAT32 it also reads the root cluster from the disk to
// find the name. FAT12/16 take the boot-sector label only when the extended signature 0x29 is
// present.
void set_FAT_info(const uint8_t* boot, size_t len, part_rec_t* part, disk_dev_t* disk) {
  part->volume_name[0] = '\0';
  fat_boot_info_t info;
  fat_boot_parse(boot, len, &info);
  // Block size is the cluster size in bytes, for example 8 x 512 = 4096.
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
  // Every type other than FAT16 and FAT32 is described as FAT12.
  part->fs_kind = info.fat_type == FS_FAT16 ? FS_FAT16 : FS_FAT12;
  engine_snprintf(part->info_text, sizeof part->info_text, "%s, blocksize=%u",
                  part->fs_kind == FS_FAT16 ? "FAT16" : "FAT12", part->blocksize);
  const byte_view b(boot, len);
  const uint8_t* label = b.ptr(kFatOffFat1xLabel, kFatLabelLen);
  if (b.u8(kFatOffExtSignature) == 0x29 && label != nullptr) {
    set_volume_name_trimmed(part, reinterpret_cast<const char*>(label), kFatLabelLen);
    if (fat_label_invalid(part->volume_name)) part->volume_name[0] = '\0';
  }
}

// Reads max(3 sectors, one boot sector): 1536 bytes with 512-byte sectors. A failed read is
// reported and turned into a probe result by probe_read_miss.
probe_result_t check_FAT(disk_dev_t* disk, part_rec_t* part, int verbose) {
  const uint32_t ss = disk->sector_size;
  // Three sectors as the boot code area spans them, and never less than a
  // boot sector, so a tiny sector size cannot leave the fields unread.
  uint64_t want = 3 * static_cast<uint64_t>(ss);
  if (want < kBootSectorBytes) want = kBootSectorBytes;
  std::vector<uint8_t> boot(static_cast<size_t>(want));
  const disk_read_t r = disk_read(disk, boot.data(), static_cast<uint32_t>(want), part->part_offset);
  if (r != DISK_READ_OK) {
    FAT_REPORT(ENGINE_LOG_ERROR, "check_FAT: can't read FAT boot sector\n");
    return probe_read_miss(r);
  }
  if (test_FAT(boot.data(), boot.size(), disk, part) != 0) return PROBE_NONE;
  set_FAT_info(boot.data(), boot.size(), part, disk);
  return PROBE_FOUND;
}

// superblock_found is set before set_FAT_info, because the FAT32 description reads it. Only a
// FAT32 backup moves part_offset back, and only when part_offset is at least
// kFat32BackupBootOffset. The EFI mark is set for the label "EFI" or when fat_root_has_efi returns
// 1.
probe_result_t recover_FAT(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part, int backup) {
  if (test_FAT(boot, len, disk, part) != 0) return PROBE_NONE;
  fat_boot_info_t info;
  fat_boot_parse(boot, len, &info);
  part->superblock_home = 0;
  part->superblock_size = kBootSectorBytes;
  // The size is taken from the boot sector: 204800 sectors x 512 = 104857600 bytes.
  part->part_size = info.sectors * info.bytes_per_sector;
  const bool fat32_backup = backup != 0 && info.fat_type == FS_FAT32;
  part->superblock_found = fat32_backup ? kFat32BackupBootOffset : 0;
  set_FAT_info(boot, len, part, disk);
  if (fat32_backup && part->part_offset >= kFat32BackupBootOffset) part->part_offset -= kFat32BackupBootOffset;
  if (strcmp(part->volume_name, "EFI") == 0 || fat_root_has_efi(part, disk) == 1) {
    engine_snprintf(part->table_name, sizeof part->table_name, "%s", kEfiSystemPartitionName);
    part->gpt_type_guid = kEfiSystemPartitionGuid;
  }
  return PROBE_FOUND;
}

namespace {

// Sector 0 holds the primary boot sector; the search's backup step passes
// the backup flag itself.
probe_result_t recover_FAT_primary(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part) {
  // The backup flag is 0, because the magic only nominates primary boot sectors.
  return recover_FAT(boot, len, disk, part, 0);
}

}  // namespace

// The prober ties check_FAT to FAT partition types in i386, Mac and GPT tables, and
// recover_FAT_primary to the 55 AA magic.
const fs_kind_row_t kFatKinds[] = {{FS_FAT12, "FAT12"}, {FS_FAT16, "FAT16"}, {FS_FAT32, "FAT32"}};
const fs_route_t kFatRoutes[] = {{ROUTE_I386, 0x01, 1}, {ROUTE_I386, 0x04, 1}, {ROUTE_I386, 0x06, 1},
                                 {ROUTE_I386, 0x0B, 1}, {ROUTE_I386, 0x0C, 1}, {ROUTE_I386, 0x0E, 1},
                                 {ROUTE_I386, 0x11, 1}, {ROUTE_I386, 0x14, 1}, {ROUTE_I386, 0x16, 1},
                                 {ROUTE_I386, 0x1B, 1}, {ROUTE_I386, 0x1C, 1}, {ROUTE_I386, 0x1E, 1},
                                 {ROUTE_MAC, 0x0D, 1}, {ROUTE_GPT, GPT_CLASS_MS_DATA, 1},
                                 {ROUTE_GPT, GPT_CLASS_EFI_SYSTEM, 1}};
const fs_prober_t fat_prober = {"check_FAT", check_FAT, kFatKinds, recover_FAT_primary, kFatMagics, kFatRoutes};
