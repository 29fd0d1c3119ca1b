// Photoshop layer styles: version 2, "8BSL" and sub-version 3; they run to the
// next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[] = {0x00, 0x02, '8', 'B', 'S', 'L', 0x00, 0x03, 0x00};
constexpr uint32_t kMagicOffset = 0;

constexpr magic_row_t kRow = magic_row(kMagicOffset, kMagic, "asl");

}  // namespace

// The signature is the whole test; the file runs to the next recognised
// header.
int header_check_asl(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_asl(format_tally_t* tally) { register_magic_row(kRow, header_check_asl, tally); }
