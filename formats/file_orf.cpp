// Olympus raw pictures: a little-endian TIFF structure whose magic is "RO"
// (or "RS" in some older models) instead of 42. Sized by the TIFF walk.
#include "engine/carve/registry.h"
#include "formats/file_tiff.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kOrfRs[8] = {0x49, 0x49, 0x52, 0x53, 0x08, 0x00, 0x00, 0x00};
const unsigned char kOrfRo[8] = {0x49, 0x49, 0x52, 0x4F, 0x08, 0x00, 0x00, 0x00};

constexpr magic_row_t kRsRow = magic_row(0, kOrfRs, "orf");
}  // namespace

int header_check_orf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                     const file_recovery* current, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "orf";
  next->file_time = tiff_date_from_exif(byte_view(buf, buf_size));
  next->file_check = final_size_tif;
  return 1;
}

// The "RS" files are not laid out as a TIFF the walk can follow: they keep
// their carved size and get no date.
int header_check_orf_rs(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                        const file_recovery* current, file_recovery* next) {
  return accept_magic_row(kRsRow, next);
}

void register_orf(format_tally_t* tally) {
  register_magic_row(kRsRow, header_check_orf_rs, tally);
  register_magic(0, kOrfRo, header_check_orf, tally);
}
