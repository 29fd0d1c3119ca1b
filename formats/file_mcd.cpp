// VectorWorks drawings: the maker's name at byte 14, after a header whose
// first two bytes are zero.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMcdSignature[11] = {'V', 'e', 'c', 't', 'o', 'r', 'W', 'o', 'r', 'k', 's'};
constexpr uint32_t kSignatureOffset = 14;

}  // namespace

int header_check_mcd(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, 2) || v.u8(0) != 0 || v.u8(1) != 0) return 0;
  file_recovery_clear(next);
  next->ext = "mcd";
  return 1;
}

void register_mcd(format_tally_t* tally) {
  register_magic(kSignatureOffset, kMcdSignature, header_check_mcd, tally);
}
