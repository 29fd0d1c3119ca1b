// dar (Disk ARchive) slices: the slice header's magic 0x0000007B, the
// 10-byte label, then the slice flag ('N' more slices follow, 'T' the last)
// and the extension byte ('N' none, 'S' slice size). The file runs until
// the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kDarMagic[4] = {0x00, 0x00, 0x00, 0x7B};
constexpr uint32_t kOffSliceFlag = 14;
constexpr uint32_t kOffExtension = 15;

}  // namespace

int header_check_dar(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint8_t flag = v.u8(kOffSliceFlag);
  const uint8_t extension = v.u8(kOffExtension);
  if (flag != 'N' && flag != 'T') return 0;
  if (extension != 'N' && extension != 'S') return 0;
  file_recovery_clear(next);
  next->ext = "dar";
  return 1;
}

void register_dar(format_tally_t* tally) {
  register_magic(0, kDarMagic, header_check_dar, tally);
}
