// RealAudio files of versions 3 and 4, sized by their header and data
// length fields.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_music.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kRa[4] = {0x2E, 0x72, 0x61, 0xFD};

}  // namespace

int header_check_ra(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // The 22 bytes cover every field read below, the last being the u32 at offset 18; byte 4 must be
  // zero for either version.
  if (v.size < 22 || v.u8(4) != 0) return 0;
  uint64_t expected;
  if (v.u8(5) == 3) {
    // Version 3 adds 8, the u16 at 6 and the u32 at 18, summed in 64 bits: for example, 100 and
    // 5000 give 5108.
    expected = 8 + uint64_t{v.be16(6)} + v.be32(18);
  } else if (v.u8(5) == 4 && v.equals_text(8, ".ra4")) {
    expected = 40 + uint64_t{v.be32(12)} + v.be16(18);
  } else {
    return 0;
  }
  return accept_declared_size(next, "ra", expected);
}

void register_ra(format_tally_t* tally) {
  register_magic(0, kRa, header_check_ra, tally);
}
