// Final Cut Pro projects: A2 "KeyG" at the start. The project runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[5] = {0xA2, 'K', 'e', 'y', 'G'};

}  // namespace

int header_check_fcp(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // The registered signature is the whole test.
  file_recovery_clear(next);
  next->ext = "fcp";
  return 1;
}

void register_fcp(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_fcp, tally);
}
