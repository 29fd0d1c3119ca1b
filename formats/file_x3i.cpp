// Sigma/Foveon X3I raw pictures: recognised by their signature only.

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_camera_raw.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kFovi[8] = {'F', 'O', 'V', 'i', 0x00, 0x00, 0x01, 0x00};

}  // namespace

int header_check_x3i(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "x3i";
  return 1;
}

void register_x3i(format_tally_t* tally) {
  register_magic(0, kFovi, header_check_x3i, tally);
}
