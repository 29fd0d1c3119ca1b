// PowerTab guitar scores ("ptab"): the 16-bit file version at 4 is 1 to 4.
// Only the header is recognised; the score runs to the next recognised
// header or its size limit.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const char kMagic[] = "ptab";
constexpr uint32_t kOffVersion = 4;
constexpr uint16_t kMaxVersion = 4;
}  // namespace

int header_check_ptb(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint16_t version = v.le16(kOffVersion);
  if (version < 1 || version > kMaxVersion) return 0;
  file_recovery_clear(next);
  next->ext = "ptb";
  return 1;
}

void register_ptb(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_ptb, tally);
}
