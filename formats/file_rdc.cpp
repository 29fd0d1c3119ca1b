// Rollei raw pictures: recognised by their signature only.

#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_camera_raw.h"
#include "formats/formats.h"

int header_check_rdc(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "rdc";
  return 1;
}

void register_rdc(format_tally_t* tally) {
  static const char kDsc[] = "DSC-Image";
  header_sig_register(0, kDsc, 9, header_check_rdc, tally);
}
