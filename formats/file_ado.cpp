// Photoshop duotone options: the first ink's Pascal name "Black" at 44 and
// the version 1 at 0; they run to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[] = {0x05, 'B', 'l', 'a', 'c', 'k', 0x00, 0x00};
constexpr uint32_t kMagicOffset = 44;

}  // namespace

// Bytes 0 and 1 hold the version, 1.
int header_check_ado(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.u8(0) != 0x00 || v.u8(1) != 0x01) return 0;
  file_recovery_clear(next);
  next->ext = "ado";
  return 1;
}

void register_ado(format_tally_t* tally) {
  register_magic(kMagicOffset, kMagic, header_check_ado, tally);
}
