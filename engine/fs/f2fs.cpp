// F2FS: superblock test, description, the partition probe, the search
// recogniser and the prober.
#include "engine/fs/f2fs.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The superblock at 1 KiB.
constexpr fs_magic_t kF2fsMagics[] = {{SEARCH_TYPE_2, 0, le32_magic(kF2fsMagic)}};

// With 512-byte sectors (log 9) the sectors-per-block log must be 3, since 9 + 3 = 12 gives 4 KiB
// blocks; with log 12 it must be 0. The sum is taken in 64 bits, so two 32-bit fields cannot wrap.
// kF2fsFieldsEnd covers the u64 block count at 36 through 43, so every read here stays inside the
// checked span.
int f2fs_sb_test(const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  if (!sb.has(0, kF2fsFieldsEnd) || sb.le32(0) != kF2fsMagic) return 1;
  const uint32_t log_sector = sb.le32(kF2fsOffLogSectorSize);
  if (log_sector < 9 || log_sector > 12) return 1;
  if (sb.le32(kF2fsOffLogBlockSize) != 12) return 1;
  const uint64_t log_block = static_cast<uint64_t>(log_sector) + sb.le32(kF2fsOffLogSectorsPerBlock);
  if (log_block != 12) return 1;
  if (sb.le32(kF2fsOffLogBlocksPerSeg) != 9) return 1;
  return sb.le64(kF2fsOffBlockCount) != 0 ? 0 : 1;
}

// The wording follows superblock_found as the caller left it; neither f2fs_probe nor
// f2fs_from_search sets that field.
void f2fs_fill_info(part_rec_t* part, const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  part->fs_kind = FS_F2FS;
  part->volume_name[0] = '\0';
  // The test allowed only 12; anything else is not shifted.
  const uint32_t log_block = sb.le32(kF2fsOffLogBlockSize);
  // After the test this is 1 << 12 = 4096. The guard keeps an unchecked buffer from shifting by 32
  // or more.
  part->blocksize = log_block < 32 ? 1u << log_block : 0;
  engine_snprintf(part->info_text, sizeof part->info_text,
                  part->superblock_found != 0 ? "F2FS found using backup sector, blocksize=%u" : "F2FS, blocksize=%u",
                  part->blocksize);
}

probe_result_t f2fs_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t sb[kF2fsSuperblockRead];
  const disk_read_t r = disk_read_at(disk, sb, sizeof sb, part->part_offset, kF2fsSuperblockOffset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (f2fs_sb_test(sb, sizeof sb) != 0) return PROBE_NONE;
  f2fs_fill_info(part, sb, sizeof sb);
  return PROBE_FOUND;
}

// Records the 4096-byte read as the superblock size and 0 as its home; superblock_found is left
// untouched.
probe_result_t f2fs_from_search(const uint8_t* buf, size_t len, disk_dev_t*, part_rec_t* part) {
  if (f2fs_sb_test(buf, len) != 0) return PROBE_NONE;
  part->superblock_home = 0;
  part->superblock_size = kF2fsSuperblockRead;
  f2fs_fill_info(part, buf, len);
  return PROBE_FOUND;
}

// The prober pairs f2fs_probe for listed partitions with f2fs_from_search and its one magic for
// the whole-disk search.
const fs_kind_row_t kF2fsKinds[] = {{FS_F2FS, "f2fs"}};
const fs_route_t kF2fsRoutes[] = {FS_LINUX_ROUTES(8)};
const fs_prober_t f2fs_prober = {"f2fs_probe", f2fs_probe, kF2fsKinds, f2fs_from_search, kF2fsMagics, kF2fsRoutes};
