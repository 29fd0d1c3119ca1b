// Adobe Color Book files (Photoshop colour books): "8BCB", version 1 and the
// high byte of the book id; nothing gives their end, so they run to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[] = {'8', 'B', 'C', 'B', 0x00, 0x01, 0x0B};
constexpr uint32_t kMagicOffset = 0;

constexpr magic_row_t kRow = magic_row(kMagicOffset, kMagic, "acb");

}  // namespace

// The signature is the whole test; the file runs to the next recognised
// header.
int header_check_acb(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_acb(format_tally_t* tally) { register_magic_row(kRow, header_check_acb, tally); }
