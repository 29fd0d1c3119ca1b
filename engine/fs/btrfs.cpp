// btrfs: superblock test, description, the partition probe, the search
// recogniser and the prober.
#include "engine/fs/btrfs.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The primary superblock at 64 KiB.
constexpr fs_magic_t kBtrfsMagics[] = {{SEARCH_TYPE_128, kBtrfsOffMagic, text_magic(kBtrfsMagic)}};

int btrfs_sb_test(const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  if (!sb.equals_text(kBtrfsOffMagic, kBtrfsMagic)) return 1;
  return sb.has(kBtrfsOffSectorSize, 4) && sb.le32(kBtrfsOffSectorSize) != 0 ? 0 : 1;
}

void btrfs_fill_info(part_rec_t* part, const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  part->fs_kind = FS_BTRFS;
  part->blocksize = sb.le32(kBtrfsOffSectorSize);
  const uint8_t* label = sb.ptr(kBtrfsOffLabel, kBtrfsLabelLen);
  if (label != nullptr) {
    set_volume_name(part, reinterpret_cast<const char*>(label), kBtrfsLabelLen);
  } else {
    part->volume_name[0] = '\0';
  }
  // Both the probe and the search read the copy where the primary belongs;
  // it is a backup copy only when it records another position of its own.
  // (The position is relative to the volume, never to the disk.)
  const bool backup = sb.le64(kBtrfsOffBytenr) != kBtrfsSuperblockOffset;
  engine_snprintf(part->info_text, sizeof part->info_text, "btrfs blocksize=%u%s", part->blocksize,
                  backup ? " Backup superblock" : "");
}

probe_result_t btrfs_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t sb[kBtrfsSuperblockBytes];
  const disk_read_t r = disk_read_at(disk, sb, sizeof sb, part->part_offset, kBtrfsSuperblockOffset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (btrfs_sb_test(sb, sizeof sb) != 0) return PROBE_NONE;
  btrfs_fill_info(part, sb, sizeof sb);
  return PROBE_FOUND;
}

probe_result_t recover_btrfs(const uint8_t* buf, size_t len, disk_dev_t*, part_rec_t* part) {
  if (btrfs_sb_test(buf, len) != 0) return PROBE_NONE;
  btrfs_fill_info(part, buf, len);
  part->superblock_home = kBtrfsSuperblockOffset;
  part->superblock_size = kBtrfsSuperblockBytes;
  return PROBE_FOUND;
}

const fs_kind_row_t kBtrfsKinds[] = {{FS_BTRFS, "btrfs"}};
const fs_route_t kBtrfsRoutes[] = {FS_LINUX_ROUTES(7)};
const fs_prober_t btrfs_prober = {"btrfs_probe", btrfs_probe, kBtrfsKinds, recover_btrfs, kBtrfsMagics, kBtrfsRoutes};
