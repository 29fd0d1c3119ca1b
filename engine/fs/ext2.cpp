// ext2/3/4: superblock test, description, partition probe, the search
// recogniser with its backup-superblock rule, and the prober.
#include "engine/fs/ext2.h"

#include <cstring>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The superblock at 1 KiB. (Its backups in block group 3 are a step of the
// search of their own.)
constexpr fs_magic_t kExt2Magics[] = {{SEARCH_TYPE_2, kExt2OffMagic, le16_magic(kExt2Magic)}};

namespace {

// The time as the C library's ctime writes it ("Thu Jan  1 00:00:00 1970\n"),
// in UTC and in 64-bit arithmetic: a u32 superblock time runs to 2106, past
// the 32-bit time_t of the 32-bit Windows runtime.
void time_text(uint32_t seconds, char* out, size_t size) {
  static const char* const kDays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const int64_t days = seconds / 86400;
  const uint32_t rest = seconds % 86400;
  // Civil date from days since 1970-01-01 (the inverse of days_from_civil).
  const int64_t z = days + 719468;
  const int64_t era = z / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
  engine_snprintf(out, size, "%s %s %2u %02u:%02u:%02u %lld\n", kDays[days % 7], kMonths[month - 1], day,
                  rest / 3600, rest / 60 % 60, rest % 60, static_cast<long long>(year));
}

}  // namespace

namespace {

// A count whose high half counts only with the 64-bit feature.
uint64_t count_64(byte_view v, size_t lo_off, size_t hi_off) {
  uint64_t count = v.le32(lo_off);
  if ((v.le32(kExt2OffFeatureIncompat) & kExt4FeatureIncompat64Bit) != 0)
    count |= static_cast<uint64_t>(v.le32(hi_off)) << 32;
  return count;
}

}  // namespace

uint64_t ext2_blocks_count(const uint8_t* sb, size_t len) {
  return count_64(byte_view(sb, len), kExt2OffBlocksCount, kExt2OffBlocksCountHi);
}

uint64_t ext2_free_blocks_count(const uint8_t* sb, size_t len) {
  return count_64(byte_view(sb, len), kExt2OffFreeBlocksCount, kExt2OffFreeBlocksHi);
}

int ext2_superblock_check(const uint8_t* sb, size_t len, const part_rec_t* part) {
  // Every field below lies inside the first 1024 bytes; a shorter buffer
  // is not a superblock.
  const byte_view v(sb, len);
  if (len < kExt2SuperblockSize || v.le16(kExt2OffMagic) != kExt2Magic) return 1;
  const uint64_t blocks = ext2_blocks_count(sb, len);
  if (ext2_free_blocks_count(sb, len) > blocks) return 2;
  if (v.le32(kExt2OffFreeInodesCount) > v.le32(kExt2OffInodesCount)) return 3;
  if (v.le16(kExt2OffErrors) > 3) return 4;
  if (v.le16(kExt2OffState) > 3) return 5;
  if (blocks == 0) return 6;
  const uint32_t log_block_size = v.le32(kExt2OffLogBlockSize);
  if (log_block_size > kExt2MaxLogBlockSize) return 7;
  if (v.le32(kExt2OffBlocksPerGroup) == 0) return 8;
  // blocks x block size > part_size, asked without the product: 2^64 blocks
  // of 64 KiB do not fit in 64 bits.
  const uint64_t block_size = 1024ull << log_block_size;
  if (part != nullptr && part->part_size != 0 && blocks > part->part_size / block_size) return 8;
  return 0;
}

void ext2_fill_info(part_rec_t* part, const uint8_t* sb, size_t len, int) {
  const byte_view v(sb, len);
  const uint32_t compat = v.le32(kExt2OffFeatureCompat);
  const uint32_t incompat = v.le32(kExt2OffFeatureIncompat);
  const uint32_t ro_compat = v.le32(kExt2OffFeatureRoCompat);
  const char* name;
  if ((ro_compat & kExt4FeatureRoCompatMask) != 0 ||
      (incompat & (kExt4FeatureIncompat64Bit | kExt4FeatureIncompatMmp)) != 0) {
    part->fs_kind = FS_EXT4;
    name = "ext4";
  } else if ((compat & kExt3FeatureCompatHasJournal) != 0) {
    part->fs_kind = FS_EXT3;
    name = "ext3";
  } else {
    part->fs_kind = FS_EXT2;
    name = "ext2";
  }
  // A superblock that failed the test may carry any shift; only the sound
  // range gives a block size.
  const uint32_t log_block_size = v.le32(kExt2OffLogBlockSize);
  part->blocksize = log_block_size <= kExt2MaxLogBlockSize ? 1024u << log_block_size : 0;
  part->volume_name[0] = '\0';
  if (const uint8_t* label = v.ptr(kExt2OffVolumeName, kExt2VolumeNameLen))
    set_volume_name(part, reinterpret_cast<const char*>(label), kExt2VolumeNameLen);
  engine_snprintf(part->info_text, sizeof part->info_text, "%s blocksize=%u%s%s%s%s%s", name, part->blocksize,
                  (ro_compat & kExt2FeatureRoCompatLargeFile) != 0 ? " Large_file" : "",
                  (ro_compat & kExt2FeatureRoCompatSparseSuper) != 0 ? " Sparse_SB" : "",
                  (incompat & kExt3FeatureIncompatRecover) != 0 ? " Recover" : "",
                  (incompat & kExt3FeatureIncompatJournalDev) != 0 ? " Journal_dev" : "",
                  v.le16(kExt2OffBlockGroupNr) != 0 ? " Backup_SB" : "");
}

probe_result_t ext2_probe(disk_dev_t* disk, part_rec_t* part, int verbose) {
  uint8_t sb[kExt2SuperblockSize];
  const disk_read_t r = disk_read_at(disk, sb, sizeof sb, part->part_offset, kExt2SuperblockOffset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (ext2_superblock_check(sb, sizeof sb, part) != 0) return PROBE_NONE;
  ext2_fill_info(part, sb, sizeof sb, verbose);
  return PROBE_FOUND;
}

bool ext2_copy_offset(const uint8_t* sb, size_t len, uint64_t* offset) {
  const byte_view v(sb, len);
  const uint64_t group = v.le16(kExt2OffBlockGroupNr);
  const uint64_t per_group = v.le32(kExt2OffBlocksPerGroup);
  const uint32_t log_block_size = v.le32(kExt2OffLogBlockSize);
  if (log_block_size > kExt2MaxLogBlockSize) return false;
  // group < 2^16, per_group and the first data block < 2^32: the block
  // number is below 2^48 and a block at most 2^16 bytes, so the offset
  // fits in 64 bits whatever the fields say.
  const uint64_t block = group * per_group + v.le32(kExt2OffFirstDataBlock);
  *offset = block << (10 + log_block_size);
  return true;
}

probe_result_t recover_EXT2(const uint8_t* sb, size_t len, disk_dev_t*, part_rec_t* part) {
  const byte_view v(sb, len);
  if (ext2_superblock_check(sb, len, part) != 0) return PROBE_NONE;
  ext2_fill_info(part, sb, len, 0);
  part->superblock_home = kExt2SuperblockOffset;
  part->superblock_size = kExt2SuperblockSize;
  const uint16_t group = v.le16(kExt2OffBlockGroupNr);
  if (group != 0) {
    uint64_t copy = 0;
    // A copy further in than the candidate start would put the file system
    // before the disk's first byte: damage, not a volume.
    if (!ext2_copy_offset(sb, len, &copy) || copy > part->part_offset) {
      log_write(ENGINE_LOG_ERROR, "recover_EXT2: part_offset problem\n");
      return PROBE_NONE;
    }
    part->part_offset -= copy;
    part->superblock_found = copy;
    const uint32_t block_size = part->blocksize;
    log_write(ENGINE_LOG_WARNING, "recover_EXT2: \"e2fsck -b %llu -B %u device\" may be needed\n",
              static_cast<unsigned long long>(copy / block_size), block_size);
  } else {
    part->superblock_found = 0;
  }
  char when[64];
  const uint32_t mkfs_time = v.le32(kExt2OffMkfsTime);
  if (mkfs_time != 0) {
    time_text(mkfs_time, when, sizeof when);
    log_write(ENGINE_LOG_INFO, "Filesystem created: %s", when);
  }
  const uint32_t mtime = v.le32(kExt2OffMtime);
  if (mtime != 0) {
    time_text(mtime, when, sizeof when);
    log_write(ENGINE_LOG_INFO, "Last mount time:    %s", when);
  }
  return PROBE_FOUND;
}

const fs_kind_row_t kExt2Kinds[] = {{FS_EXT2, "ext2"}, {FS_EXT3, "ext3"}, {FS_EXT4, "ext4"}};
const fs_route_t kExt2Routes[] = {FS_LINUX_ROUTES(3)};
const fs_prober_t ext2_prober = {"ext2_probe", ext2_probe, kExt2Kinds, recover_EXT2, kExt2Magics, kExt2Routes};
