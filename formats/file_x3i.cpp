// Sigma/Foveon X3I raw pictures: recognised by their signature only.

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_camera_raw.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// "FOVi" and the four bytes after it, all matched at offset 0.
const unsigned char kFovi[8] = {'F', 'O', 'V', 'i', 0x00, 0x00, 0x01, 0x00};

// The registration and the header check share this one row, so the offset, signature and extension
// they use always agree.
constexpr magic_row_t kRow = magic_row(0, kFovi, "x3i");

}  // namespace

int header_check_x3i(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // The buffer goes unread: the signature alone decides.
  return accept_magic_row(kRow, next);
}

void register_x3i(format_tally_t* tally) { register_magic_row(kRow, header_check_x3i, tally); }
