// JPEG XR (HD Photo, Windows Media Photo) pictures: a little-endian TIFF
// layout with the magic 0x01BC in place of 42. The date comes from the
// Exif tags of its directory and the length from walking the directories
// like any TIFF file.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/file_tiff.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kWdpSignature[4] = {0x49, 0x49, 0xBC, 0x01};

constexpr uint64_t kOffFirstIfd = 4;  // u32 LE
constexpr uint32_t kMinFirstIfd = 8;  // the directory follows the 8-byte header

}  // namespace

int header_check_wdp(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le32(kOffFirstIfd) < kMinFirstIfd) return 0;
  file_recovery_clear(next);
  next->ext = "wdp";
  next->file_time = tiff_date_from_exif(v);
  next->file_check = final_size_tif;
  next->holds = holds_tif;
  return 1;
}

void register_wdp(format_tally_t* tally) {
  register_magic(0, kWdpSignature, header_check_wdp, tally);
}
