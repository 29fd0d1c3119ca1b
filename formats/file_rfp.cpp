// RoboForm passcards: the "URL3:ver3:" magic; the file runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[10] = {'U', 'R', 'L', '3', ':', 'v', 'e', 'r', '3', ':'};
}  // namespace

int header_check_rfp(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "rfp";
  return 1;
}

void register_rfp(format_tally_t* tally) { register_magic(0, kMagic, header_check_rfp, tally); }
