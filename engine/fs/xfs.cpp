// XFS: superblock test, description by version, the partition probe, the
// search recogniser and the prober.
#include "engine/fs/xfs.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The primary superblock at the volume's start.
constexpr fs_magic_t kXfsMagics[] = {{SEARCH_TYPE_0, kXfsOffMagic, text_magic(kXfsMagic)}};

namespace {

// Maps one version number to its kind and to a format that takes the block size.
struct xfs_version_row_t {
  unsigned version;
  fs_kind_t kind;
  const char* format;  // with the block size
};

// Versions 1 to 5 each have a row; any other value reaches the unknown-version text in
// xfs_fill_info.
const xfs_version_row_t kXfsVersions[] = {
    {1, FS_XFS, "XFS <=6.1, blocksize=%u"},
    {2, FS_XFS2, "XFS 6.2 - attributes, blocksize=%u"},
    {3, FS_XFS3, "XFS 6.2 - new inode version, blocksize=%u"},
    {4, FS_XFS4, "XFS 6.2+ - bitmap version, blocksize=%u"},
    {5, FS_XFS5, "XFS CRC enabled, blocksize=%u"},
};

// The version is the low four bits of the big-endian field, so 0xB4A5 gives 5.
unsigned xfs_version(const byte_view& sb) { return sb.be16(kXfsOffVersion) & 0x0F; }

// Whether size is exactly 1 << log2. A log2 of 32 or more cannot name a
// 32-bit size and is never shifted.
bool size_matches_log(uint32_t size, uint8_t log2) { return log2 < 32 && size == (1u << log2); }

}  // namespace

int xfs_sb_test(const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  // The whole superblock must be in the buffer before any field is read.
  if (!sb.has(0, kXfsSuperblockBytes) || !sb.equals_text(kXfsOffMagic, kXfsMagic)) return 1;
  // Each size must equal 1 shifted by its log. A 512-byte sector needs log 9 and a 4096-byte block
  // needs log 12; any mismatch rejects the candidate.
  if (!size_matches_log(sb.be16(kXfsOffSectorSize), sb.u8(kXfsOffSectorLog))) return 1;
  if (!size_matches_log(sb.be32(kXfsOffBlockSize), sb.u8(kXfsOffBlockLog))) return 1;
  if (!size_matches_log(sb.be16(kXfsOffInodeSize), sb.u8(kXfsOffInodeLog))) return 1;
  const unsigned version = xfs_version(sb);
  // An unknown version is logged but still accepted, so the superblock passes the test and
  // xfs_fill_info writes the unknown-version text.
  if (version == 0 || version > 5) log_write(ENGINE_LOG_ERROR, "Unknown XFS version 0x%x\n", version);
  return 0;
}

void xfs_fill_info(part_rec_t* part, const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  part->blocksize = sb.be32(kXfsOffBlockSize);
  const uint8_t* name = sb.ptr(kXfsOffName, kXfsNameLen);
  if (name != nullptr) {
    set_volume_name(part, reinterpret_cast<const char*>(name), kXfsNameLen);
  } else {
    part->volume_name[0] = '\0';
  }
  const unsigned version = xfs_version(sb);
  for (const xfs_version_row_t& row : kXfsVersions) {
    if (row.version != version) continue;
    part->fs_kind = row.kind;
    engine_snprintf(part->info_text, sizeof part->info_text, row.format, part->blocksize);
    return;
  }
  // fs_kind is not written on this path, so the record keeps the kind it had before the call.
  engine_snprintf(part->info_text, sizeof part->info_text, "XFS unknown version %u\n", version);
}

// Reads the superblock from the partition's first bytes.
probe_result_t xfs_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t sb[kXfsSuperblockBytes];
  const disk_read_t r = disk_read(disk, sb, sizeof sb, part->part_offset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (xfs_sb_test(sb, sizeof sb) != 0) return PROBE_NONE;
  xfs_fill_info(part, sb, sizeof sb);
  return PROBE_FOUND;
}

probe_result_t recover_xfs(const uint8_t* buf, size_t len, disk_dev_t*, part_rec_t* part) {
  // The search's row saw only the magic: the sizes confirm it here.
  if (xfs_sb_test(buf, len) != 0) return PROBE_NONE;
  xfs_fill_info(part, buf, len);
  return PROBE_FOUND;
}

const fs_kind_row_t kXfsKinds[] = {{FS_XFS, "XFS"}, {FS_XFS2, "XFS 2"}, {FS_XFS3, "XFS 3"}, {FS_XFS4, "XFS 4"},
                                   {FS_XFS5, "XFS 5"}};
const fs_route_t kXfsRoutes[] = {FS_LINUX_ROUTES(5)};
const fs_prober_t xfs_prober = {"xfs_probe", xfs_probe, kXfsKinds, recover_xfs, kXfsMagics, kXfsRoutes};
