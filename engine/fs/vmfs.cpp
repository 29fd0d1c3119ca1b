// VMFS: the volume header test, the partition probe, the search recogniser
// and the prober.
#include "engine/fs/vmfs.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The volume header at 1 MiB.
constexpr fs_magic_t kVmfsMagics[] = {{SEARCH_TYPE_2048, 0, le32_magic(kVmfsMagic)}};

namespace {

// Passes when the buffer holds eight bytes, the magic is at 0 and the version is at most 20. A
// version of 0 also passes.
bool vmfs_header_test(const byte_view& h) {
  return h.has(0, kVmfsOffVersion + 4) && h.le32(0) == kVmfsMagic && h.le32(kVmfsOffVersion) <= kVmfsMaxVersion;
}

// Writes only fs_kind and info_text; version 6, for example, gives "VMFS 6". The label and the
// block size keep whatever the caller had.
void vmfs_fill_info(part_rec_t* part, const byte_view& h) {
  part->fs_kind = FS_VMFS;
  engine_snprintf(part->info_text, sizeof part->info_text, "VMFS %lu",
                  static_cast<unsigned long>(h.le32(kVmfsOffVersion)));
}

}  // namespace

probe_result_t vmfs_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t buf[kVmfsHeaderRead];
  const disk_read_t r = disk_read_at(disk, buf, sizeof buf, part->part_offset, kVmfsHeaderOffset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  const byte_view h(buf, sizeof buf);
  if (!vmfs_header_test(h)) return PROBE_NONE;
  vmfs_fill_info(part, h);
  return PROBE_FOUND;
}

// Unlike vmfs_probe, this path also zeroes blocksize and both superblock positions after the fill.
probe_result_t vmfs_from_search(const uint8_t* buf, size_t len, disk_dev_t*, part_rec_t* part) {
  const byte_view h(buf, len);
  if (!vmfs_header_test(h)) return PROBE_NONE;
  vmfs_fill_info(part, h);
  part->blocksize = 0;
  part->superblock_home = 0;
  part->superblock_found = 0;
  return PROBE_FOUND;
}

const fs_kind_row_t kVmfsKinds[] = {{FS_VMFS, "VMFS"}};
const fs_prober_t vmfs_prober = {"vmfs_probe", vmfs_probe, kVmfsKinds, vmfs_from_search, kVmfsMagics};
