// BeFS: description, partition probe, the search recogniser and the prober.
#include "engine/fs/befs.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The superblock in sector 1, by its first magic.
constexpr fs_magic_t kBefsMagics[] = {{SEARCH_TYPE_1, kBefsOffMagic1, le32_magic(kBefsMagic1)}};

namespace {

// The largest shift that 1u << shift can take; a shift of 12, for example, gives a block size of
// 4096.
constexpr uint32_t kMaxShift = 31;

}  // namespace

void befs_fill_info(part_rec_t* part, const uint8_t* sb, size_t len) {
  const byte_view v(sb, len);
  part->fs_kind = FS_BEFS;
  const uint32_t shift = v.le32(kBefsOffBlockShift);
  part->blocksize = shift <= kMaxShift ? 1u << shift : 0;
  engine_snprintf(part->info_text, sizeof part->info_text, "BeFS blocksize=%u", part->blocksize);
  part->volume_name[0] = '\0';
  // The name is set only when the view holds all 32 bytes at offset 0; otherwise it stays empty.
  if (const uint8_t* name = v.ptr(kBefsOffName, kBefsNameLen))
    set_volume_name(part, reinterpret_cast<const char*>(name), kBefsNameLen);
}

probe_result_t befs_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t sb[kBefsSuperblockBytes];
  const disk_read_t r = disk_read_at(disk, sb, sizeof sb, part->part_offset, kBefsSuperblockOffset);
  // A failed or short read is passed on through probe_read_miss, not reported as "no BeFS".
  if (r != DISK_READ_OK) return probe_read_miss(r);
  const byte_view v(sb, sizeof sb);
  // Rejects only when all three magics fail, so a superblock with one magic damaged is still
  // recognised.
  if (v.le32(kBefsOffMagic1) != kBefsMagic1 && v.le32(kBefsOffMagic2) != kBefsMagic2 &&
      v.le32(kBefsOffMagic3) != kBefsMagic3)
    return PROBE_NONE;
  befs_fill_info(part, sb, sizeof sb);
  return PROBE_FOUND;
}

probe_result_t befs_from_search(const uint8_t* sb, size_t len, disk_dev_t*, part_rec_t* part) {
  const byte_view v(sb, len);
  // The length check covers every byte up to the third magic, but only the first magic is
  // compared.
  if (!v.has(0, kBefsOffMagic3 + 4) || v.le32(kBefsOffMagic1) != kBefsMagic1) return PROBE_NONE;
  befs_fill_info(part, sb, len);
  return PROBE_FOUND;
}

const fs_kind_row_t kBefsKinds[] = {{FS_BEFS, "BeFS"}};
const fs_route_t kBefsRoutes[] = {{ROUTE_I386, 0xEB, 1}};
const fs_prober_t befs_prober = {"befs_probe", befs_probe, kBefsKinds, befs_from_search, kBefsMagics, kBefsRoutes};
