// HPFS and OS/2 Multiboot: boot-sector tests, partition probes, search
// recognisers and the probers.
#include "engine/fs/hpfs.h"

#include <vector>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/common/log.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/boot_sector.h"
#include "engine/fs/fs_table.h"

// Both are boot sectors: the search nominates them by their 55 AA.
constexpr fs_magic_t kBootSectorMagics[] = {{SEARCH_TYPE_0, kBootSignatureOff, le16_magic(kBootSignature)}};

namespace {

bool has_boot_signature(byte_view boot) {
  return boot.size >= kOs2BootSectorBytes && boot.le16(kBootSignatureOff) == kBootSignature;
}

typedef int (*os2_test_fn)(const uint8_t*, size_t, disk_dev_t*, const part_rec_t*, int);

// The shared probe: one sector at part_offset, the family's test, then only
// the kind is set, so a re-test after the search keeps its texts.
probe_result_t check_os2_sector(disk_dev_t* disk, part_rec_t* part, int verbose, os2_test_fn test, fs_kind_t kind,
                                const char* read_error) {
  // A disk with sectors smaller than a boot sector still gets a whole one:
  // the signature lies at 510.
  const uint32_t want = disk->sector_size > kOs2BootSectorBytes ? disk->sector_size : kOs2BootSectorBytes;
  std::vector<uint8_t> boot(want);
  const disk_read_t r = disk_read(disk, boot.data(), want, part->part_offset);
  if (r != DISK_READ_OK) {
    text_buffer_add("%s", read_error);
    log_write(ENGINE_LOG_ERROR, "%s", read_error);
    return probe_read_miss(r);
  }
  if (test(boot.data(), boot.size(), disk, part, verbose) != 0) return PROBE_NONE;
  part->fs_kind = kind;
  return PROBE_FOUND;
}

void set_search_result(part_rec_t* part, fs_kind_t kind) {
  part->fs_kind = kind;
  part->volume_name[0] = '\0';
  part->info_text[0] = '\0';
}

}  // namespace

int test_HPFS(const uint8_t* boot, size_t len, disk_dev_t*, const part_rec_t*, int) {
  const byte_view b(boot, len);
  return has_boot_signature(b) && b.equals_text(kHpfsOffOem, "IBM") ? 0 : 1;
}

int test_OS2MB(const uint8_t* boot, size_t len, disk_dev_t*, const part_rec_t*, int) {
  const byte_view b(boot, len);
  return has_boot_signature(b) && b.equals_text(kOs2mbOffTypeText, "FAT     ") ? 0 : 1;
}

probe_result_t check_HPFS(disk_dev_t* disk, part_rec_t* part, int verbose) {
  return check_os2_sector(disk, part, verbose, test_HPFS, FS_HPFS, "check_HPFS: Read error\n");
}

probe_result_t check_OS2MB(disk_dev_t* disk, part_rec_t* part, int verbose) {
  return check_os2_sector(disk, part, verbose, test_OS2MB, FS_OS2MB, "check_OS2MB: Read error\n");
}

probe_result_t hpfs_from_search(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part) {
  if (test_HPFS(boot, len, disk, part, 0) != 0) return PROBE_NONE;
  set_search_result(part, FS_HPFS);
  return PROBE_FOUND;
}

probe_result_t os2mb_from_search(const uint8_t* boot, size_t len, disk_dev_t* disk, part_rec_t* part) {
  if (test_OS2MB(boot, len, disk, part, 0) != 0) return PROBE_NONE;
  set_search_result(part, FS_OS2MB);
  return PROBE_FOUND;
}

const fs_kind_row_t kHpfsKinds[] = {{FS_HPFS, "HPFS"}};
const fs_prober_t hpfs_prober = {"check_HPFS", check_HPFS, kHpfsKinds, hpfs_from_search, kBootSectorMagics};

const fs_kind_row_t kOs2mbKinds[] = {{FS_OS2MB, "OS2 Multiboot"}};
const fs_prober_t os2mb_prober = {"check_OS2MB", check_OS2MB, kOs2mbKinds, os2mb_from_search, kBootSectorMagics};
