// Sibelius scores (0x0F "SIBELIUS"): only the header is recognised; the score
// runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[9] = {0x0F, 'S', 'I', 'B', 'E', 'L', 'I', 'U', 'S'};

}  // namespace

int header_check_sib(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // The registered signature is the whole test.
  file_recovery_clear(next);
  next->ext = "sib";
  return 1;
}

void register_sib(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_sib, tally);
}
