// FRWD sports computer recordings: a fixed "FRWD0120" start. No length
// field: the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[8] = {'F', 'R', 'W', 'D', '0', '1', '2', '0'};

constexpr magic_row_t kRow = magic_row(0, kMagic, "fwd");

}  // namespace

int header_check_fwd(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_fwd(format_tally_t* tally) { register_magic_row(kRow, header_check_fwd, tally); }
