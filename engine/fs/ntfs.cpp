// NTFS: boot-sector test, description, volume name from the MFT, the
// partition probe, the search recogniser with its backup-sector rule, and
// the prober.
#include "engine/fs/ntfs.h"

#include <vector>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/boot_sector.h"
#include "engine/fs/fs_table.h"

// A boot sector: the search nominates it by its 55 AA.
constexpr fs_magic_t kNtfsMagics[] = {{SEARCH_TYPE_0, kBootSignatureOff, le16_magic(kBootSignature)}};

namespace {

// NTFS sectors are 256 to 4096 bytes (mkntfs refuses any other size). A
// zero here would make a volume of size 0 and a cluster of 0 bytes.
constexpr uint32_t kNtfsMinSectorBytes = 256;
constexpr uint32_t kNtfsMaxSectorBytes = 4096;

// Attribute header, offsets from the attribute's first byte.
constexpr size_t kAttrOffType = 0;          // u32
constexpr size_t kAttrOffLength = 4;        // u32, a multiple of 8
constexpr size_t kAttrOffNonResident = 8;   // u8
constexpr size_t kAttrOffValueLength = 16;  // u32, resident attributes
constexpr size_t kAttrOffValueOffset = 20;  // u16, from the attribute's start
constexpr uint32_t kAttrMinLength = 24;
constexpr uint32_t kAttrMaxLength = 0x10000000;
constexpr size_t kRecordOffFirstAttr = 20;  // u16

bool is_power_of_two(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

// Both a text-buffer line and a log line.
#define NTFS_REPORT(level, ...)     \
  do {                              \
    text_buffer_add(__VA_ARGS__);   \
    log_write(level, __VA_ARGS__);  \
  } while (0)

// The fields that must hold for a boot sector to be NTFS at all.
bool ntfs_fields_sound(byte_view boot) {
  if (boot.size < kNtfsBootSectorBytes) return false;
  if (!boot.equals_text(kNtfsOffName, "NTFS")) return false;
  if (boot.le16(kBootSignatureOff) != kBootSignature) return false;
  const uint32_t bps = boot.le16(kNtfsOffBytesPerSector);
  if (!is_power_of_two(bps) || bps < kNtfsMinSectorBytes || bps > kNtfsMaxSectorBytes) return false;
  const uint32_t spc = boot.u8(kNtfsOffSectorsPerCluster);
  if (!is_power_of_two(spc) || spc > 128) return false;
  if (boot.le16(kNtfsOffReserved) != 0 || boot.u8(kNtfsOffFatCount) != 0) return false;
  // Root entries and the 16-bit sector count: four zero bytes.
  if (boot.le32(kNtfsOffFatFields) != 0) return false;
  if (boot.le16(kNtfsOffFatLength) != 0 || boot.le32(kNtfsOffSectors32) != 0) return false;
  return boot.le64(kNtfsOffTotalSectors) != 0;
}

// Byte offset of MFT record n from the partition start: (MFT cluster x
// sectors per cluster + reserved sectors) x bytes per sector + n x record
// size. A damaged cluster number can take this past 2^64: false then.
bool mft_record_offset(byte_view boot, uint32_t n, uint32_t record_size, uint64_t* out) {
  const uint64_t bps = boot.le16(kNtfsOffBytesPerSector);
  const uint64_t spc = boot.u8(kNtfsOffSectorsPerCluster);
  const uint64_t mft_cluster = boot.le64(kNtfsOffMftCluster);
  const uint64_t reserved = boot.le16(kNtfsOffReserved);
  if (spc != 0 && mft_cluster > (UINT64_MAX - reserved) / spc) return false;
  const uint64_t sector = mft_cluster * spc + reserved;
  if (bps != 0 && sector > UINT64_MAX / bps) return false;
  const uint64_t into_mft = static_cast<uint64_t>(n) * record_size;
  if (sector * bps > UINT64_MAX - into_mft) return false;
  *out = sector * bps + into_mft;
  return true;
}

}  // namespace

bool ntfs_volume_size(const uint8_t* boot, size_t len, uint64_t* size) {
  const byte_view b(boot, len);
  const uint64_t bps = b.le16(kNtfsOffBytesPerSector);
  const uint64_t total = b.le64(kNtfsOffTotalSectors);
  if (total == UINT64_MAX) return false;
  if (bps != 0 && total + 1 > UINT64_MAX / bps) return false;
  *size = bps * (total + 1);
  return true;
}

int ntfs_boot_test(disk_dev_t* disk, const uint8_t* boot, size_t len, const part_rec_t* part, int) {
  const byte_view b(boot, len);
  if (!ntfs_fields_sound(b)) return 1;
  const uint32_t heads = b.le16(kNtfsOffHeads);
  const uint32_t spt = b.le16(kNtfsOffSectorsPerTrack);
  const uint32_t bps = b.le16(kNtfsOffBytesPerSector);
  if (heads != disk->geometry.heads) {
    text_buffer_add("Warning: number of heads/cylinder mismatches %u (NTFS) != %u (HD)\n", heads,
                    disk->geometry.heads);
    log_write(ENGINE_LOG_WARNING, "heads/cylinder %u (NTFS) != %u (HD)\n", heads, disk->geometry.heads);
  }
  if (spt != disk->geometry.sectors) {
    text_buffer_add("Warning: number of sectors per track mismatches %u (NTFS) != %u (HD)\n", spt,
                    disk->geometry.sectors);
    log_write(ENGINE_LOG_WARNING, "sect/track %u (NTFS) != %u (HD)\n", spt, disk->geometry.sectors);
  }
  if (bps != disk->sector_size) {
    NTFS_REPORT(ENGINE_LOG_WARNING, "Warning: number of bytes per sector mismatches %u (NTFS) != %u (HD)\n", bps,
                disk->sector_size);
  }
  if (part->part_size != 0) {
    uint64_t volume = 0;
    // A sector count whose size does not fit in 64 bits is larger than any
    // partition.
    if (!ntfs_volume_size(boot, len, &volume) || volume > part->part_size) {
      const uint64_t total = b.le64(kNtfsOffTotalSectors);
      const uint64_t part_sectors = disk->sector_size != 0 ? part->part_size / disk->sector_size : 0;
      NTFS_REPORT(ENGINE_LOG_ERROR, "Error: size boot_sector %lu > partition %lu\n",
                  static_cast<unsigned long>(total + 1), static_cast<unsigned long>(part_sectors));
      return 1;
    }
  }
  return 0;
}

uint32_t ntfs_mft_record_size(const uint8_t* boot, size_t len) {
  const byte_view b(boot, len);
  const int8_t per_record = static_cast<int8_t>(b.u8(kNtfsOffClustersPerMftRecord));
  uint64_t size;
  if (per_record > 0) {
    size = static_cast<uint64_t>(per_record) * b.u8(kNtfsOffSectorsPerCluster) * b.le16(kNtfsOffBytesPerSector);
  } else {
    // 2^-value bytes; a shift past 16 already exceeds the largest record.
    const int shift = -static_cast<int>(per_record);
    size = shift <= 16 ? 1ull << shift : UINT64_MAX;
  }
  return size >= kNtfsMinRecordSize && size <= kNtfsMaxRecordSize ? static_cast<uint32_t>(size) : 0;
}

bool ntfs_volume_name_from_record(const uint8_t* record, size_t len, char* name, size_t size) {
  if (size == 0) return false;
  name[0] = '\0';
  const byte_view rec(record, len);
  if (len < kNtfsMinRecordSize || !rec.equals_text(0, "FILE")) return false;
  uint64_t off = rec.le16(kRecordOffFirstAttr);
  if (off % 8 != 0 || off < kNtfsMinRecordSize) return false;
  // Each step moves on by at least kAttrMinLength bytes, so the walk ends
  // within len / 24 steps.
  while (rec.has(off, 16)) {
    const uint32_t type = rec.le32(off + kAttrOffType);
    const uint32_t length = rec.le32(off + kAttrOffLength);
    if (type == kNtfsAttrEnd) return false;
    if (length % 8 != 0 || length < kAttrMinLength || length > kAttrMaxLength || !rec.has(off, length)) return false;
    const byte_view attr = rec.sub(off, length);
    if (type == kNtfsAttrVolumeName) {
      if (attr.u8(kAttrOffNonResident) != 0) return false;
      const uint32_t value_len = attr.le32(kAttrOffValueLength);
      const uint32_t value_off = attr.le16(kAttrOffValueOffset);
      // The value lies inside the attribute, which lies inside the record.
      if (!attr.has(value_off, value_len)) return false;
      const byte_view value = attr.sub(value_off, value_len);
      size_t chars = value_len / 2;
      if (chars > kPartTextSize - 1) chars = kPartTextSize - 1;
      if (chars > size - 1) chars = size - 1;
      size_t n = 0;
      // Only Latin-1 names survive whole: the label field is 8-bit text.
      while (n < chars && value.u8(2 * n) != 0 && value.u8(2 * n + 1) == 0) {
        name[n] = static_cast<char>(value.u8(2 * n));
        n++;
      }
      name[n] = '\0';
      return true;
    }
    off += length;
  }
  return false;
}

void ntfs_read_volume_name(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part) {
  const uint32_t record_size = ntfs_mft_record_size(boot, len);
  if (record_size == 0) {
    log_write(ENGINE_LOG_ERROR, "Invalid MFT record size or NTFS sector size\n");
    return;
  }
  uint64_t offset = 0;
  const bool in_range = mft_record_offset(byte_view(boot, len), kNtfsVolumeRecord, record_size, &offset);
  std::vector<uint8_t> record(record_size);
  if (!in_range || disk_read_at(disk, record.data(), record_size, part->part_offset, offset) != DISK_READ_OK) {
    log_write(ENGINE_LOG_ERROR, "NTFS: Can't read MFT\n");
    return;
  }
  char name[kPartTextSize];
  if (ntfs_volume_name_from_record(record.data(), record.size(), name, sizeof name))
    set_volume_name(part, name, sizeof name);
}

void ntfs_fill_info(part_rec_t* part, const uint8_t* boot, size_t len, disk_dev_t* disk) {
  part->fs_kind = FS_NTFS;
  part->volume_name[0] = '\0';
  const byte_view b(boot, len);
  part->blocksize = static_cast<uint32_t>(b.u8(kNtfsOffSectorsPerCluster)) * b.le16(kNtfsOffBytesPerSector);
  if (part->superblock_found != 0) {
    engine_snprintf(part->info_text, sizeof part->info_text, "NTFS found using backup sector, blocksize=%u",
                    part->blocksize);
  } else {
    engine_snprintf(part->info_text, sizeof part->info_text, "NTFS, blocksize=%u", part->blocksize);
  }
  ntfs_read_volume_name(boot, len, disk, part);
}

probe_result_t ntfs_probe(disk_dev_t* disk, part_rec_t* part, int verbose) {
  uint8_t boot[kNtfsBootSectorBytes];
  const disk_read_t r = disk_read(disk, boot, sizeof boot, part->part_offset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (ntfs_boot_test(disk, boot, sizeof boot, part, verbose) != 0) return PROBE_NONE;
  ntfs_fill_info(part, boot, sizeof boot, disk);
  return PROBE_FOUND;
}

probe_result_t ntfs_from_search(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part, int backup) {
  // The search's row only saw 55 AA: the boot test confirms here.
  if (ntfs_boot_test(disk, boot, len, part, 0) != 0) return PROBE_NONE;
  part->superblock_home = 0;
  part->superblock_size = kNtfsBootSectorBytes;
  if (backup != 0) {
    // The sector read is the volume's last: the volume starts volume size
    // minus one disk sector before it.
    const uint64_t ss = disk->sector_size;
    uint64_t volume = 0;
    const bool sized = ntfs_volume_size(boot, len, &volume);
    if (!sized || volume < ss || volume - ss > part->part_offset) {
      log_write(ENGINE_LOG_WARNING, "NTFS part_offset=%llu, part_size=%llu, sector_size=%u\n",
                static_cast<unsigned long long>(part->part_offset), static_cast<unsigned long long>(volume),
                disk->sector_size);
      log_write(ENGINE_LOG_WARNING, "NTFS partition cannot be added (part_offset<part_size).\n");
      return PROBE_NONE;
    }
    part->superblock_found = volume - ss;
    part->part_offset -= volume - ss;
  } else {
    part->superblock_found = 0;
  }
  ntfs_fill_info(part, boot, len, disk);
  return PROBE_FOUND;
}

namespace {

// Sector 0 holds the primary boot sector; the search's backup step passes
// the backup flag itself.
probe_result_t ntfs_from_search_primary(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part) {
  return ntfs_from_search(boot, len, disk, part, 0);
}

}  // namespace

const fs_kind_row_t kNtfsKinds[] = {{FS_NTFS, "NTFS"}};
const fs_route_t kNtfsRoutes[] = {{ROUTE_I386, 0x07, 1}, {ROUTE_I386, 0x17, 1}, {ROUTE_GPT, GPT_CLASS_MS_DATA, 3}};
const fs_prober_t ntfs_prober = {"ntfs_probe", ntfs_probe, kNtfsKinds,
                                 ntfs_from_search_primary, kNtfsMagics, kNtfsRoutes};
