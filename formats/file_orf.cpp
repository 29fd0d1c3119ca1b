// Olympus raw pictures: a little-endian TIFF structure whose magic is "RO"
// (or "RS" in some older models) instead of 42. Sized by the TIFF walk. The
// catalogue row carries both signatures; the "RS" files are not laid out as
// a TIFF the walk can follow, so their signature is their whole test and
// they keep their carved size and get no date.
#include "formats/file_tiff.h"
#include "formats/format_kit.h"

int header_check_orf(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "orf";
  next->file_time = tiff_date_from_exif(byte_view(buf, buf_size));
  next->file_check = final_size_tif;
  next->holds = holds_tif;
  return 1;
}
