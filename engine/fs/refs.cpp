// ReFS: boot-sector magics, the partition probe, the search recogniser and
// the prober.
#include "engine/fs/refs.h"

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The boot sector's two magics.
constexpr fs_magic_t kRefsMagics[] = {
    {SEARCH_TYPE_0, kRefsOffName, text_magic(kRefsName), kRefsOffSignature, text_magic(kRefsSignature)},
};

namespace {

void refs_fill_info(part_rec_t* part) {
  part->fs_kind = FS_REFS;
  part->volume_name[0] = '\0';
  engine_snprintf(part->info_text, sizeof part->info_text, "ReFS");
}

}  // namespace

bool refs_boot_test(const uint8_t* boot, size_t len) {
  const byte_view b(boot, len);
  return b.equals_text(kRefsOffName, kRefsName) && b.equals_text(kRefsOffSignature, kRefsSignature);
}

probe_result_t refs_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t boot[kRefsBootSectorBytes];
  const disk_read_t r = disk_read(disk, boot, sizeof boot, part->part_offset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (!refs_boot_test(boot, sizeof boot)) return PROBE_NONE;
  refs_fill_info(part);
  return PROBE_FOUND;
}

probe_result_t refs_from_search(const uint8_t* boot, size_t len, disk_dev_t*, part_rec_t* part) {
  // The search's row matched both magics; asked again so the recogniser
  // never depends on who called it.
  if (!refs_boot_test(boot, len)) return PROBE_NONE;
  refs_fill_info(part);
  part->superblock_home = 0;
  part->superblock_size = kRefsBootSectorBytes;
  return PROBE_FOUND;
}

const fs_kind_row_t kRefsKinds[] = {{FS_REFS, "ReFS"}};
const fs_route_t kRefsRoutes[] = {{ROUTE_GPT, GPT_CLASS_MS_DATA, 4}};
const fs_prober_t refs_prober = {"refs_probe", refs_probe, kRefsKinds, refs_from_search, kRefsMagics, kRefsRoutes};
