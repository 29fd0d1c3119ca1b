// Cool Edit and Adobe Audition sessions ("COOLNESS"): only the header is
// recognised; the session runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[8] = {'C', 'O', 'O', 'L', 'N', 'E', 'S', 'S'};

constexpr magic_row_t kRow = magic_row(0, kMagic, "ses");

}  // namespace

int header_check_ses(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_ses(format_tally_t* tally) { register_magic_row(kRow, header_check_ses, tally); }
