// Sigma/Foveon X3F raw pictures: recognised by their header; they run on
// to the next header.

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/file_camera_raw.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kFovb[4] = {'F', 'O', 'V', 'b'};

}  // namespace

int header_check_x3f(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (v.size < 40) return 0;
  const uint32_t rotation = v.le32(36);
  if (v.le32(28) == 0 || v.le32(32) == 0) return 0;
  if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270) return 0;
  file_recovery_clear(next);
  next->ext = "x3f";
  return 1;
}

void register_x3f(format_tally_t* tally) {
  register_magic(0, kFovb, header_check_x3f, tally);
}
