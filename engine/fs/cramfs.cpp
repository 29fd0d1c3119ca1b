// cramfs: superblock test, description, the partition probe, the search
// recogniser and the prober.
#include "engine/fs/cramfs.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The superblock at the volume's start, or in sector 1 of a padded image.
constexpr fs_magic_t kCramfsMagics[] = {
    {SEARCH_TYPE_0, 0, le32_magic(kCramfsMagic)},
    {SEARCH_TYPE_1, 0, le32_magic(kCramfsMagic)},
};

int cramfs_sb_test(const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  if (!sb.has(0, kCramfsOffName + kCramfsNameLen) || sb.le32(0) != kCramfsMagic) return 1;
  return sb.equals_text(kCramfsOffSignature, "Compressed ROMFS") ? 0 : 1;
}

void cramfs_fill_info(part_rec_t* part, const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  part->fs_kind = FS_CRAMFS;
  const uint8_t* name = sb.ptr(kCramfsOffName, kCramfsNameLen);
  if (name != nullptr) {
    set_volume_name(part, reinterpret_cast<const char*>(name), kCramfsNameLen);
  } else {
    part->volume_name[0] = '\0';
  }
  engine_snprintf(part->info_text, sizeof part->info_text, "cramfs");
}

probe_result_t cramfs_probe(disk_dev_t* disk, part_rec_t* part, int) {
  // The padded place first: an unpadded image's first sector holds the
  // superblock, a padded one's boot code.
  const uint64_t places[] = {kCramfsPaddedOffset, 0};
  return run_in_order(places, [&](uint64_t at) {
    uint8_t sb[kCramfsSuperblockBytes];
    const disk_read_t r = disk_read_at(disk, sb, sizeof sb, part->part_offset, at);
    if (r != DISK_READ_OK) return probe_read_miss(r);
    if (cramfs_sb_test(sb, sizeof sb) != 0) return PROBE_NONE;
    cramfs_fill_info(part, sb, sizeof sb);
    return PROBE_FOUND;
  });
}

probe_result_t recover_cramfs(const uint8_t* buf, size_t len, disk_dev_t*, part_rec_t* part) {
  if (cramfs_sb_test(buf, len) != 0) return PROBE_NONE;
  cramfs_fill_info(part, buf, len);
  return PROBE_FOUND;
}

const fs_kind_row_t kCramfsKinds[] = {{FS_CRAMFS, "CramFS"}};
const fs_route_t kCramfsRoutes[] = {FS_LINUX_ROUTES(4)};
const fs_prober_t cramfs_prober = {"cramfs_probe", cramfs_probe, kCramfsKinds,
                                   recover_cramfs, kCramfsMagics, kCramfsRoutes};
