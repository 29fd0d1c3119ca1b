// Custom CAD-CAM drawings: 36 FF FF FF, with the single-precision 10000.0
// (the drawing's default extent) at byte 28.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMk5Signature[4] = {0x36, 0xFF, 0xFF, 0xFF};
constexpr uint64_t kOffExtent = 28;            // u32 LE
constexpr uint32_t kExtent10000 = 0x461C4000;  // 10000.0f

}  // namespace

int header_check_mk5(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.le32(kOffExtent) != kExtent10000) return 0;
  file_recovery_clear(next);
  next->ext = "mk5";
  return 1;
}

void register_mk5(format_tally_t* tally) {
  register_magic(0, kMk5Signature, header_check_mk5, tally);
}
