// Rollei raw pictures: recognised by their signature only.

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_camera_raw.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const char kDsc[] = "DSC-Image";

}  // namespace

int header_check_rdc(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "rdc";
  return 1;
}

void register_rdc(format_tally_t* tally) {
  register_magic(0, kDsc, header_check_rdc, tally);
}
