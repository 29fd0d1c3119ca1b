// Panasonic and Leica raw pictures: a little-endian TIFF structure with the
// magic 0x55. Validated by the TIFF walk.
// Beyond the usual rule: cut at the walk's end when the walk sized every
// pointer (Panasonic's own raw-data offset never is, so those keep every byte).
#include "engine/carve/registry.h"
#include "formats/file_tiff.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kRw2[4] = {0x49, 0x49, 0x55, 0x00};
}  // namespace

int header_check_rw2(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // IFD0 cannot start inside the 8-byte header.
  if (v.le32(4) < 8) return 0;
  file_recovery_clear(next);
  next->ext = "rw2";
  next->file_time = tiff_date_from_exif(v);
  next->file_check = final_size_tif;
  next->holds = holds_tif;
  return 1;
}

void register_rw2(format_tally_t* tally) { register_magic(0, kRw2, header_check_rw2, tally); }
