// Solaris x86 VTOC: label test, partition probe, the search recogniser and
// the prober.
#include "engine/fs/sun_vtoc.h"

#include <cstdlib>

#include "engine/common/byte_view.h"
#include "engine/common/common.h"
#include "engine/disk/disk_read.h"
#include "engine/fs/fs_table.h"

// The VTOC in sector 1, by its sanity word.
constexpr fs_magic_t kSunVtocMagics[] = {{SEARCH_TYPE_1, kSunVtocOffSanity, le32_magic(kSunVtocSanity)}};

namespace {

void sun_fill(part_rec_t* part) {
  part->fs_kind = FS_SUN;
  part->info_text[0] = '\0';
  part->volume_name[0] = '\0';
}

// Each used slice as a line of the log. Sector size (16 bits) times a
// 32-bit sector number stays below 2^48; only the sum with the start can
// pass 2^64, and such a slice is left out.
void log_slices(byte_view v, disk_dev_t* disk, const part_rec_t* part) {
  const uint64_t sector_size = v.le16(kSunVtocOffSectorSize);
  part_rec_t* slice = part_new(&partition_sun);
  for (unsigned i = 0; i < kSunVtocSlices; i++) {
    const uint64_t e = kSunVtocOffSlices + kSunVtocSliceBytes * i;
    const uint16_t tag = v.le16(e);
    const uint64_t sectors = v.le32(e + 8);
    if (tag == 0 || sectors == 0) continue;
    const uint64_t rel = v.le32(e + 4) * sector_size;
    if (rel > UINT64_MAX - part->part_offset) continue;
    slice->part_offset = part->part_offset + rel;
    slice->part_size = sectors * sector_size;
    slice->part_order = i;
    slice->sun_type = tag;
    log_part_line(disk, slice);
  }
  free(slice);
}

}  // namespace

int sun_vtoc_test(const uint8_t* vtoc, size_t len, disk_dev_t* disk, const part_rec_t* part) {
  const byte_view v(vtoc, len);
  if (!v.has(0, kSunVtocOffMagic + 2)) return 1;
  if (v.le16(kSunVtocOffMagic) != kSunVtocMagic || v.le32(kSunVtocOffSanity) != kSunVtocSanity) return 1;
  log_slices(v, disk, part);
  return 0;
}

probe_result_t sun_probe(disk_dev_t* disk, part_rec_t* part, int) {
  uint8_t vtoc[kSunVtocBytes];
  const disk_read_t r = disk_read_at(disk, vtoc, sizeof vtoc, part->part_offset, kSunVtocOffset);
  if (r != DISK_READ_OK) return probe_read_miss(r);
  if (sun_vtoc_test(vtoc, sizeof vtoc, disk, part) != 0) return PROBE_NONE;
  sun_fill(part);
  return PROBE_FOUND;
}

probe_result_t recover_sun(const uint8_t* vtoc, size_t len, disk_dev_t* disk, part_rec_t* part) {
  if (sun_vtoc_test(vtoc, len, disk, part) != 0) return PROBE_NONE;
  sun_fill(part);
  return PROBE_FOUND;
}

const fs_kind_row_t kSunKinds[] = {{FS_SUN, "Sun"}};
const fs_route_t kSunRoutes[] = {{ROUTE_I386, 0xBF, 1}};
const fs_prober_t sun_vtoc_prober = {"sun_probe", sun_probe, kSunKinds, recover_sun, kSunVtocMagics, kSunRoutes};
