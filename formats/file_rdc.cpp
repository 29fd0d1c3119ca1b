// Rollei raw pictures: recognised by their signature only.

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_camera_raw.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const char kDsc[] = "DSC-Image";

// One row feeds both the registration and the header check, so they share the same offset,
// signature and extension.
constexpr magic_row_t kRow = magic_row(0, kDsc, "rdc");

}  // namespace

// Accepts on the signature alone, since nothing else is checked.
int header_check_rdc(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_rdc(format_tally_t* tally) { register_magic_row(kRow, header_check_rdc, tally); }
