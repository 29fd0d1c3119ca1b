// Casio QV digital camera pictures (.cam): the signature is the whole
// test; the header declares no size, so the picture runs until the next
// recognised header or the size limit.
#include "formats/file_cam.h"

#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kCamSignature[4] = {0x07, 0x20, 'M', 'M'};

constexpr magic_row_t kRow = magic_row(0, kCamSignature, "cam");

}

int header_check_cam(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                     const file_recovery* current, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_cam(format_tally_t* tally) { register_magic_row(kRow, header_check_cam, tally); }
