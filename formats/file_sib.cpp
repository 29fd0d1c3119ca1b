// Sibelius scores (0x0F "SIBELIUS"): only the header is recognised; the score
// runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[9] = {0x0F, 'S', 'I', 'B', 'E', 'L', 'I', 'U', 'S'};

constexpr magic_row_t kRow = magic_row(0, kMagic, "sib");

}  // namespace

int header_check_sib(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_sib(format_tally_t* tally) { register_magic_row(kRow, header_check_sib, tally); }
