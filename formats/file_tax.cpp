// TurboTax returns: "TTFN" and two version bytes; the file runs to the next
// recognised header (at most the format's 100 MiB limit).
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[6] = {'T', 'T', 'F', 'N', 0x01, 0x01};

constexpr magic_row_t kRow = magic_row(0, kMagic, "tax");

}  // namespace

int header_check_tax(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_tax(format_tally_t* tally) { register_magic_row(kRow, header_check_tax, tally); }
