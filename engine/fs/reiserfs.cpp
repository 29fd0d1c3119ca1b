// ReiserFS 3 and Reiser4: superblock tests, descriptions, the partition
// probe, the search recogniser and the prober.
#include "engine/fs/reiserfs.h"

#include <cstring>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The superblock at 64 KiB: ReiserFS 3 by the start its three magics share,
// Reiser4 by its own.
constexpr fs_magic_t kReiserMagics[] = {
    {SEARCH_TYPE_128, kReiser3OffMagic, text_magic("ReIs")},
    {SEARCH_TYPE_128, 0, text_magic(kReiser4Magic)},
};

namespace {

// The first three values are the indexes of kReiser3Magics in the same order, which reiser3_magic
// relies on when it casts the index.
enum reiser3_magic_t { kReiser35, kReiser36, kReiserJournal, kNotReiser3 };

// The magics with their zero byte.
const struct {
  const char* text;
  // len counts the terminating zero, so "ReIsErFs" is compared over 9 bytes and a longer text
  // starting with it does not match.
  size_t len;
} kReiser3Magics[] = {{"ReIsErFs", 9}, {"ReIsEr2Fs", 10}, {"ReIsEr3Fs", 10}};

// Returns the first magic that matches at kReiser3OffMagic, in table order, or kNotReiser3 when
// none does.
reiser3_magic_t reiser3_magic(const byte_view& sb) {
  for (size_t i = 0; i < sizeof kReiser3Magics / sizeof kReiser3Magics[0]; i++)
    if (sb.equals(kReiser3OffMagic, kReiser3Magics[i].text, kReiser3Magics[i].len)) return static_cast<reiser3_magic_t>(i);
  return kNotReiser3;
}

constexpr uint16_t kReiserStateErrors = 2;

}  // namespace

int reiser3_sb_test(const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  // The buffer must reach the label's end before any field is read.
  if (!sb.has(0, kReiser3OffLabel + kReiser3LabelLen) || reiser3_magic(sb) == kNotReiser3) return 1;
  const uint32_t blocks = sb.le32(kReiser3OffBlockCount);
  // The block count must be at least the free count and at least 100. For example, 80 blocks with
  // 0 free is refused.
  if (blocks < sb.le32(kReiser3OffFreeBlocks) || blocks < 100) return 1;
  const uint16_t state = sb.le16(kReiser3OffState);
  // Only state 1 and kReiserStateErrors pass.
  if (state != 1 && state != kReiserStateErrors) return 1;
  const uint16_t oid_max = sb.le16(kReiser3OffOidMax);
  // oid_max must be even and not below the current value.
  if (oid_max % 2 != 0 || oid_max < sb.le16(kReiser3OffOidCurrent)) return 1;
  const uint16_t block = sb.le16(kReiser3OffBlockSize);
  return block == 4096 || block == 8192 ? 0 : 1;
}

int reiser4_sb_test(const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  if (!sb.equals(0, kReiser4Magic, sizeof kReiser4Magic - 1)) return 1;
  // A buffer too short to hold the block size fails, as does any size other than 4096.
  return sb.has(kReiser4OffBlockSize, 2) && sb.le16(kReiser4OffBlockSize) == 4096 ? 0 : 1;
}

void reiser3_fill_info(part_rec_t* part, const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  part->volume_name[0] = '\0';
  part->blocksize = sb.le16(kReiser3OffBlockSize);
  const char* format = nullptr;
  // ReIsErFs gives 3.5 and ReIsEr2Fs gives 3.6. ReIsEr3Fs, and an unmatched magic, give
  // FS_REISER3X, with the wording taken from the version field.
  switch (reiser3_magic(sb)) {
    case kReiser35:
      part->fs_kind = FS_REISER35;
      format = "ReiserFS 3.5 with standard journal blocksize=%u";
      break;
    case kReiser36:
      part->fs_kind = FS_REISER36;
      format = "ReiserFS 3.6 with standard journal blocksize=%u";
      break;
    case kReiserJournal:
    case kNotReiser3:
      part->fs_kind = FS_REISER3X;
      // Version 1 reads as 3.5 and 2 as 3.6. Any other value is written as 3.?.
      switch (sb.le16(kReiser3OffVersion)) {
        case 1: format = "ReiserFS 3.5 with non standard journal blocksize=%u"; break;
        case 2: format = "ReiserFS 3.6 with non standard journal blocksize=%u"; break;
        default: format = "ReiserFS 3.? with non standard journal blocksize=%u"; break;
      }
      break;
  }
  engine_snprintf(part->info_text, sizeof part->info_text, format, part->blocksize);
  // The 3.5 format has no label field.
  const uint8_t* label = sb.ptr(kReiser3OffLabel, kReiser3LabelLen);
  if (part->fs_kind != FS_REISER35 && label != nullptr)
    set_volume_name(part, reinterpret_cast<const char*>(label), kReiser3LabelLen);
  // Appends after the text already written, limited to the space left in info_text.
  if (sb.le16(kReiser3OffState) == kReiserStateErrors) {
    const size_t used = strlen(part->info_text);
    engine_snprintf(part->info_text + used, sizeof part->info_text - used, ", need recovery");
  }
}

// Reached after reiser4_sb_test, so the block size stored here is 4096. No label is read.
void reiser4_fill_info(part_rec_t* part, const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  part->fs_kind = FS_REISER4;
  part->volume_name[0] = '\0';
  part->blocksize = sb.le16(kReiser4OffBlockSize);
  engine_snprintf(part->info_text, sizeof part->info_text, "ReiserFS 4 blocksize=%u", part->blocksize);
}

// Reads the superblock at kReiserSuperblockOffset from the partition start and leaves the decision
// to recover_rfs, so the probe and the search accept the same superblocks.
probe_result_t reiser_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t sb[kReiserSuperblockRead];
  const disk_read_t r = disk_read_at(disk, sb, sizeof sb, part->part_offset, kReiserSuperblockOffset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  return recover_rfs(sb, sizeof sb, disk, part);
}

// ReiserFS 3 is tried before Reiser4, and the first test that passes fills the record. The disk
// argument is unused.
probe_result_t recover_rfs(const uint8_t* buf, size_t len, disk_dev_t*, part_rec_t* part) {
  if (reiser3_sb_test(buf, len) == 0) {
    reiser3_fill_info(part, buf, len);
    return PROBE_FOUND;
  }
  if (reiser4_sb_test(buf, len) == 0) {
    reiser4_fill_info(part, buf, len);
    return PROBE_FOUND;
  }
  return PROBE_NONE;
}

const fs_kind_row_t kReiserKinds[] = {{FS_REISER35, "ReiserFS 3.5"}, {FS_REISER36, "ReiserFS 3.6"},
                                      {FS_REISER3X, "ReiserFS 3.x"}, {FS_REISER4, "ReiserFS 4"}};
const fs_route_t kReiserRoutes[] = {FS_LINUX_ROUTES(2)};
// The search recogniser is recover_rfs, the same function the probe ends in, nominated by either
// row of kReiserMagics.
const fs_prober_t reiser_prober = {"reiser_probe", reiser_probe, kReiserKinds,
                                   recover_rfs, kReiserMagics, kReiserRoutes};
