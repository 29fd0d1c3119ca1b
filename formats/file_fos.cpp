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
}  // namespace

int header_check_fos(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "fos";
  next->min_size = kMinSize;
  return 1;
}

void register_fos(format_tally_t* tally) { register_magic(0, kMagic, header_check_fos, tally); }
