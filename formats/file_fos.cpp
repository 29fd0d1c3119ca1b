// Fallout 4 saved games: a fixed text header; the file runs to the next
// recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[11] = {'F', 'O', '4', '_', 'S', 'A', 'V', 'E', 'G', 'A', 'M'};
// The magic and the header's size field.
constexpr uint64_t kMinSize = 16;

constexpr magic_row_t kRow = magic_row(0, kMagic, "fos", kMinSize);

}  // namespace

int header_check_fos(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_fos(format_tally_t* tally) { register_magic_row(kRow, header_check_fos, tally); }
