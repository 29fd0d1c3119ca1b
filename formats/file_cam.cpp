// Casio QV digital camera pictures (.cam): the signature is the whole
// test; the header declares no size, so the picture runs until the next
// recognised header or the size limit.
#include "formats/file_cam.h"

#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kCamSignature[4] = {0x07, 0x20, 'M', 'M'};
}

int header_check_cam(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                     const file_recovery* current, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "cam";
  return 1;
}

void register_cam(format_tally_t* tally) {
  register_magic(0, kCamSignature, header_check_cam, tally);
}
