// Skyrim saved games: a fixed text header; the file runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[13] = {'T', 'E', 'S', 'V', '_', 'S', 'A', 'V', 'E', 'G', 'A', 'M', 'E'};

constexpr magic_row_t kRow = magic_row(0, kMagic, "ess");

}  // namespace

int header_check_ess(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_ess(format_tally_t* tally) { register_magic_row(kRow, header_check_ess, tally); }
