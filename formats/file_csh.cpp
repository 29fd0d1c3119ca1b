// Photoshop custom shapes: "cush" and version 2; they run to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[] = {'c', 'u', 's', 'h', 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
constexpr uint32_t kMagicOffset = 0;

constexpr magic_row_t kRow = magic_row(kMagicOffset, kMagic, "csh");

}  // namespace

// The signature is the whole test; the file runs to the next recognised
// header.
int header_check_csh(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_csh(format_tally_t* tally) { register_magic_row(kRow, header_check_csh, tally); }
