// Cool Edit and Adobe Audition sessions ("COOLNESS"): only the header is
// recognised; the session runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[8] = {'C', 'O', 'O', 'L', 'N', 'E', 'S', 'S'};

}  // namespace

int header_check_ses(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // The registered signature is the whole test.
  file_recovery_clear(next);
  next->ext = "ses";
  return 1;
}

void register_ses(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_ses, tally);
}
