// FATX: the superblock test, the partition probe, the search recogniser and
// the prober.
#include "engine/fs/fatx.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The superblock at the volume's start.
constexpr fs_magic_t kFatxMagics[] = {{SEARCH_TYPE_0, 0, text_magic(kFatxMagic)}};

namespace {

// Shared by the partition probe and the search recogniser, so both leave the record the same way:
// kind FS_FATX, an empty label and "FATX" as its info text.
void fatx_fill_info(part_rec_t* part) {
  part->fs_kind = FS_FATX;
  part->volume_name[0] = '\0';
  engine_snprintf(part->info_text, sizeof part->info_text, "FATX");
}

}  // namespace

// Reads kFatxSuperblockRead bytes at the partition's start; any answer other than DISK_READ_OK is
// handed to probe_read_miss, and the magic is not tested then.
probe_result_t fatx_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t buf[kFatxSuperblockRead];
  const disk_read_t r = disk_read(disk, buf, sizeof buf, part->part_offset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (!byte_view(buf, sizeof buf).equals_text(0, kFatxMagic)) return PROBE_NONE;
  fatx_fill_info(part);
  return PROBE_FOUND;
}

// The search has already read the bytes, so only the same magic is tested on the buffer it passes.
probe_result_t fatx_from_search(const uint8_t* buf, size_t len, disk_dev_t*, part_rec_t* part) {
  if (!byte_view(buf, len).equals_text(0, kFatxMagic)) return PROBE_NONE;
  fatx_fill_info(part);
  return PROBE_FOUND;
}

// One kind with a null name: fs_probe_for_kind(FS_FATX) finds this prober, and fs_kind_name gives
// null for it.
const fs_kind_row_t kFatxKinds[] = {{FS_FATX, nullptr}};
const fs_prober_t fatx_prober = {"fatx_probe", fatx_probe, kFatxKinds, fatx_from_search, kFatxMagics};
