// ZFS: the boot-block header test, the partition probe, the search
// recogniser and the prober.
#include "engine/fs/zfs.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The boot-block header of the first vdev label, at 8 KiB.
constexpr fs_magic_t kZfsMagics[] = {{SEARCH_TYPE_16, 0, le64_magic(kZfsBootMagic)}};

namespace {

// The view must hold 12 bytes, through the u32 version at 8, before the little-endian magic at 0
// is compared, so a short search buffer fails the test instead of being read past its end.
bool zfs_header_test(const byte_view& h) { return h.has(0, kZfsOffVersion + 4) && h.le64(0) == kZfsBootMagic; }

void zfs_fill_info(part_rec_t* part, const byte_view& h) {
  part->fs_kind = FS_ZFS;
  // The version is cast to unsigned long to match %lu; the pool's size is never read, hence the
  // fixed text.
  engine_snprintf(part->info_text, sizeof part->info_text, "ZFS %lu (Data size unknown)",
                  static_cast<unsigned long>(h.le32(kZfsOffVersion)));
}

}  // namespace

probe_result_t zfs_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t buf[kZfsBootHeaderRead];
  const disk_read_t r = disk_read_at(disk, buf, sizeof buf, part->part_offset, kZfsBootHeaderOffset);
  // A failed read goes through probe_read_miss rather than returning PROBE_NONE.
  if (r != DISK_READ_OK) return probe_read_miss(r);
  const byte_view h(buf, sizeof buf);
  if (!zfs_header_test(h)) return PROBE_NONE;
  zfs_fill_info(part, h);
  return PROBE_FOUND;
}

probe_result_t zfs_from_search(const uint8_t* buf, size_t len, disk_dev_t*, part_rec_t* part) {
  const byte_view h(buf, len);
  if (!zfs_header_test(h)) return PROBE_NONE;
  zfs_fill_info(part, h);
  // The header yields no block size or superblock place, so the search recogniser zeroes these
  // fields.
  part->blocksize = 0;
  part->superblock_home = 0;
  part->superblock_found = 0;
  return PROBE_FOUND;
}

const fs_kind_row_t kZfsKinds[] = {{FS_ZFS, "ZFS"}};
const fs_route_t kZfsRoutes[] = {FS_LINUX_ROUTES(10)};
const fs_prober_t zfs_prober = {"zfs_probe", zfs_probe, kZfsKinds, zfs_from_search, kZfsMagics, kZfsRoutes};
