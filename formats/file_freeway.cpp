// Freeway 5 Pro documents: the Pascal string "Freeway 5 Pro 5..." at 16; they
// run to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[] = {0x13, 'F', 'r', 'e', 'e', 'w', 'a', 'y', ' ', '5', ' ', 'P', 'r', 'o', ' ', '5'};
constexpr uint32_t kMagicOffset = 16;

constexpr magic_row_t kRow = magic_row(kMagicOffset, kMagic, "freeway");

}  // namespace

// The signature is the whole test; the file runs to the next recognised
// header.
int header_check_freeway(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_freeway(format_tally_t* tally) { register_magic_row(kRow, header_check_freeway, tally); }
