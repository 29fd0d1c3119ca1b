// Comic Life documents: "fLmC0001" opens them; they run to the next recognised
// header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[] = {'f', 'L', 'm', 'C', '0', '0', '0', '1'};
constexpr uint32_t kMagicOffset = 0;

constexpr magic_row_t kRow = magic_row(kMagicOffset, kMagic, "comicdoc");

}  // namespace

// The signature is the whole test; the file runs to the next recognised
// header.
int header_check_comicdoc(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_comicdoc(format_tally_t* tally) { register_magic_row(kRow, header_check_comicdoc, tally); }
