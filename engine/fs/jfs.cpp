// JFS: superblock test, description, the partition probe, the search
// recogniser and the prober.
#include "engine/fs/jfs.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The superblock at 32 KiB.
constexpr fs_magic_t kJfsMagics[] = {{SEARCH_TYPE_64, 0, text_magic(kJfsMagic)}};

// Returns 0 for a match and 1 otherwise. The whole 512-byte superblock must be in the buffer. The
// block size must be a power of two of at least 512: 4096 passes because 4096 & 4095 is 0, while
// 4097 and 256 both fail.
int jfs_sb_test(const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  if (!sb.has(0, kJfsSuperblockBytes) || !sb.equals_text(0, kJfsMagic)) return 1;
  const uint32_t block = sb.le32(kJfsOffBlockSize);
  return block >= 512 && (block & (block - 1)) == 0 ? 0 : 1;
}

void jfs_fill_info(part_rec_t* part, const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  // The version is read before any field is written, so it can decide whether the label is taken.
  // The block size was already checked by jfs_sb_test.
  const uint32_t version = sb.le32(kJfsOffVersion);
  part->fs_kind = FS_JFS;
  part->blocksize = sb.le32(kJfsOffBlockSize);
  engine_snprintf(part->info_text, sizeof part->info_text, "JFS %u, blocksize=%u", version, part->blocksize);
  part->volume_name[0] = '\0';
  // Later versions keep the label elsewhere; only version 1 has it here.
  const uint8_t* pack = sb.ptr(kJfsOffPackName, kJfsPackNameLen);
  // The label is read only when version is 1 and the 11 pack-name bytes lie inside the buffer;
  // otherwise volume_name stays empty.
  if (version == 1 && pack != nullptr) set_volume_name(part, reinterpret_cast<const char*>(pack), kJfsPackNameLen);
}

probe_result_t jfs_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t sb[kJfsSuperblockBytes];
  const disk_read_t r = disk_read_at(disk, sb, sizeof sb, part->part_offset, kJfsSuperblockOffset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (jfs_sb_test(sb, sizeof sb) != 0) return PROBE_NONE;
  jfs_fill_info(part, sb, sizeof sb);
  return PROBE_FOUND;
}

// Tests and fills the same way as jfs_probe, then records that the superblock lives at 32 KiB and
// is 512 bytes long. It clears superblock_found rather than setting it.
probe_result_t recover_JFS(const uint8_t* buf, size_t len, disk_dev_t*, part_rec_t* part) {
  if (jfs_sb_test(buf, len) != 0) return PROBE_NONE;
  jfs_fill_info(part, buf, len);
  part->superblock_home = kJfsSuperblockOffset;
  part->superblock_size = kJfsSuperblockBytes;
  part->superblock_found = 0;
  return PROBE_FOUND;
}

const fs_kind_row_t kJfsKinds[] = {{FS_JFS, "JFS"}};
const fs_route_t kJfsRoutes[] = {FS_LINUX_ROUTES(1)};
const fs_prober_t jfs_prober = {"jfs_probe", jfs_probe, kJfsKinds, recover_JFS, kJfsMagics, kJfsRoutes};
