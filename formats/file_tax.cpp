// TurboTax returns: "TTFN" and two version bytes; the file runs to the next
// recognised header (at most the format's 100 MiB limit).
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[6] = {'T', 'T', 'F', 'N', 0x01, 0x01};
}  // namespace

int header_check_tax(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "tax";
  return 1;
}

void register_tax(format_tally_t* tally) { register_magic(0, kMagic, header_check_tax, tally); }
