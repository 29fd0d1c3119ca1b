// GFS2: superblock header test, the partition probe, the search recogniser
// and the prober.
#include "engine/fs/gfs2.h"

#include "engine/common/byte_view.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The superblock at 64 KiB: the magic and the superblock's format.
constexpr fs_magic_t kGfs2Magics[] = {
    {SEARCH_TYPE_128, 0, be32_magic(kGfs2Magic), kGfs2OffFormat, be32_magic(kGfs2FormatSuperblock)},
};

namespace {

// Only the kind and an empty info_text are set; the volume name is left as it stands, since no
// label is read from the header.
void gfs2_fill_info(part_rec_t* part) {
  part->fs_kind = FS_GFS2;
  part->info_text[0] = '\0';
}

}  // namespace

int gfs2_sb_test(const uint8_t* buf, size_t len) {
  const byte_view sb(buf, len);
  // The format field ends at byte 20 (16 + 4), so a buffer shorter than that counts as no match.
  if (!sb.has(0, kGfs2OffFormat + 4)) return 1;
  return sb.be32(0) == kGfs2Magic && sb.be32(kGfs2OffFormat) == kGfs2FormatSuperblock ? 0 : 1;
}

probe_result_t gfs2_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t sb[kGfs2SuperblockRead];
  // A failed read goes to probe_read_miss, so it is not mistaken for "no GFS2 here".
  const disk_read_t r = disk_read_at(disk, sb, sizeof sb, part->part_offset, kGfs2SuperblockOffset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (gfs2_sb_test(sb, sizeof sb) != 0) return PROBE_NONE;
  gfs2_fill_info(part);
  return PROBE_FOUND;
}

// The search passes the bytes at 64 KiB; the test itself checks their length.
probe_result_t gfs2_from_search(const uint8_t* buf, size_t len, disk_dev_t*, part_rec_t* part) {
  if (gfs2_sb_test(buf, len) != 0) return PROBE_NONE;
  gfs2_fill_info(part);
  return PROBE_FOUND;
}

const fs_kind_row_t kGfs2Kinds[] = {{FS_GFS2, "GFS2"}};
// Order 9 in the Linux family for 0x83 and the GPT Linux class, and 19 for GPT Windows data.
const fs_route_t kGfs2Routes[] = {FS_LINUX_ROUTES(9)};
const fs_prober_t gfs2_prober = {"gfs2_probe", gfs2_probe, kGfs2Kinds, gfs2_from_search, kGfs2Magics, kGfs2Routes};
