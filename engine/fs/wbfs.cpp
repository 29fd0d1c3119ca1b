// WBFS: the header test, the partition probe, the search recogniser and the
// prober.
#include "engine/fs/wbfs.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The header at the volume's start.
constexpr fs_magic_t kWbfsMagics[] = {{SEARCH_TYPE_0, 0, text_magic(kWbfsMagic)}};

namespace {

// No header field is read; every match gets the same kind and the same text.
void wbfs_fill_info(part_rec_t* part) {
  part->fs_kind = FS_WBFS;
  engine_snprintf(part->info_text, sizeof part->info_text, "WBFS");
}

}  // namespace

// Only the four magic bytes at the partition's start decide the match.
probe_result_t wbfs_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t buf[kWbfsHeaderRead];
  const disk_read_t r = disk_read(disk, buf, sizeof buf, part->part_offset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (!byte_view(buf, sizeof buf).equals_text(0, kWbfsMagic)) return PROBE_NONE;
  wbfs_fill_info(part);
  return PROBE_FOUND;
}

// Same test, run on the search's buffer. After the fill, this path also clears blocksize and both
// superblock fields, which wbfs_probe leaves as they were.
probe_result_t wbfs_from_search(const uint8_t* buf, size_t len, disk_dev_t*, part_rec_t* part) {
  if (!byte_view(buf, len).equals_text(0, kWbfsMagic)) return PROBE_NONE;
  wbfs_fill_info(part);
  part->blocksize = 0;
  part->superblock_home = 0;
  part->superblock_found = 0;
  return PROBE_FOUND;
}

const fs_kind_row_t kWbfsKinds[] = {{FS_WBFS, "WBFS"}};
const fs_prober_t wbfs_prober = {"wbfs_probe", wbfs_probe, kWbfsKinds, wbfs_from_search, kWbfsMagics};
