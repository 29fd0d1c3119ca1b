// ZeroCad drawings. Their header holds a table of default values stored as
// doubles whose high bytes are fixed (C3 40 twice, BF 40 twice, B7 40);
// those five pairs confirm the nomination by the first of them.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kZ2dSignature[2] = {0xC3, 0x40};
constexpr uint32_t kSignatureOffset = 40;

struct fixed_pair_t {
  uint64_t offset;
  unsigned char bytes[2];
};
const fixed_pair_t kFixedPairs[] = {
    {40, {0xC3, 0x40}}, {48, {0xC3, 0x40}}, {56, {0xBF, 0x40}}, {64, {0xBF, 0x40}}, {72, {0xB7, 0x40}},
};

}  // namespace

int header_check_z2d(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  for (const fixed_pair_t& p : kFixedPairs) {
    if (!v.equals(p.offset, p.bytes, sizeof p.bytes)) return 0;
  }
  file_recovery_clear(next);
  next->ext = "z2d";
  return 1;
}

void register_z2d(format_tally_t* tally) {
  register_magic(kSignatureOffset, kZ2dSignature, header_check_z2d, tally);
}
