// The Games Factory games: a fixed header; the file runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[6] = {'G', 'A', 'P', 'P', 0x07, 0x02};

constexpr magic_row_t kRow = magic_row(0, kMagic, "gam");

}  // namespace

int header_check_gam(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_gam(format_tally_t* tally) { register_magic_row(kRow, header_check_gam, tally); }
