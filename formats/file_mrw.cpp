// Minolta MRW raw pictures: blocks (the first is PRD, the picture
// description) and then the sensor data, whose size the PRD block gives.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_camera_raw.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMrm[4] = {0x00, 'M', 'R', 'M'};

}  // namespace

int header_check_mrw(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < 33) return 0;
  static const unsigned char kPrd[4] = {0x00, 'P', 'R', 'D'};
  if (!v.equals(8, kPrd, sizeof(kPrd))) return 0;
  const uint64_t blocks = v.be32(4);
  const uint64_t height = v.be16(24);
  const uint64_t width = v.be16(26);
  const uint64_t bits = v.u8(32);
  return accept_declared_size(next, "mrw", 8 + blocks + (height * width * bits + 7) / 8);
}

void register_mrw(format_tally_t* tally) {
  register_magic(0, kMrm, header_check_mrw, tally);
}
