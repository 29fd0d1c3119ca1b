// SysV4: superblock test, description, partition probe, the search
// recogniser and the prober.
#include "engine/fs/sysv4.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The superblock in sector 1, by its magic in either byte order.
constexpr fs_magic_t kSysv4Magics[] = {
    {SEARCH_TYPE_1, kSysv4OffMagic, le32_magic(kSysv4Magic)},
    {SEARCH_TYPE_1, kSysv4OffMagic, le32_magic(kSysv4MagicSwapped)},
};

// Both constants are compared against a little-endian read, so a big-endian superblock matches as
// the swapped constant. Nothing besides the magic is checked.
int sysv4_sb_test(const uint8_t* sb, size_t len) {
  const byte_view v(sb, len);
  if (!v.has(kSysv4OffMagic, 4)) return 1;
  const uint32_t magic = v.le32(kSysv4OffMagic);
  return magic == kSysv4Magic || magic == kSysv4MagicSwapped ? 0 : 1;
}

// fs_kind is set without looking at the magic, so call this only after sysv4_sb_test passes. The
// six-byte name becomes the label only when the buffer reaches offset 444; otherwise volume_name
// stays empty.
void sysv4_fill_info(part_rec_t* part, const uint8_t* sb, size_t len) {
  const byte_view v(sb, len);
  part->fs_kind = FS_SYSV4;
  engine_snprintf(part->info_text, sizeof part->info_text, "SysV4");
  part->volume_name[0] = '\0';
  if (const uint8_t* name = v.ptr(kSysv4OffFname, kSysv4FnameLen))
    set_volume_name(part, reinterpret_cast<const char*>(name), kSysv4FnameLen);
}

// A failed read is passed through probe_read_miss rather than reported as PROBE_NONE.
probe_result_t sysv4_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t sb[kSysv4SuperblockBytes];
  const disk_read_t r = disk_read_at(disk, sb, sizeof sb, part->part_offset, kSysv4SuperblockOffset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (sysv4_sb_test(sb, sizeof sb) != 0) return PROBE_NONE;
  sysv4_fill_info(part, sb, sizeof sb);
  return PROBE_FOUND;
}

probe_result_t recover_sysv4(const uint8_t* sb, size_t len, disk_dev_t*, part_rec_t* part) {
  if (sysv4_sb_test(sb, len) != 0) return PROBE_NONE;
  sysv4_fill_info(part, sb, len);
  return PROBE_FOUND;
}

const fs_kind_row_t kSysv4Kinds[] = {{FS_SYSV4, "SysV 4"}};
const fs_prober_t sysv4_prober = {"sysv4_probe", sysv4_probe, kSysv4Kinds, recover_sysv4, kSysv4Magics};
