// ReFS: boot-sector magics, the partition probe and the search recogniser.
#include "engine/fs/refs.h"

#include <cstring>

#include "engine/common/common.h"
#include "engine/fs/fs_search.h"

namespace {

void refs_fill_info(part_rec_t* part) {
  part->fs_kind = FS_REFS;
  part->volume_name[0] = '\0';
  engine_snprintf(part->info_text, sizeof part->info_text, "ReFS");
}

}  // namespace

bool refs_boot_test(const uint8_t* boot, size_t len) {
  return fits(kRefsOffName, 4, len) && fits(kRefsOffSignature, 4, len) &&
         memcmp(boot + kRefsOffName, "ReFS", 4) == 0 && memcmp(boot + kRefsOffSignature, "FSRS", 4) == 0;
}

int refs_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t boot[kRefsBootSectorBytes];
  if (disk->pread(disk, boot, sizeof boot, part->part_offset) != static_cast<int32_t>(sizeof boot)) return 1;
  if (!refs_boot_test(boot, sizeof boot)) return 1;
  refs_fill_info(part);
  return 0;
}

int refs_from_search(const uint8_t* boot, size_t len, disk_dev_t*, part_rec_t* part) {
  // The search's row matched both magics; asked again so the recogniser
  // never depends on who called it.
  if (!refs_boot_test(boot, len)) return 1;
  refs_fill_info(part);
  part->superblock_home = 0;
  part->superblock_size = kRefsBootSectorBytes;
  return 0;
}
