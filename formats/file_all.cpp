// Cubase song files (".all"): a fixed 8-byte start. The song runs to the
// next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[8] = {0x00, 0x00, 0x00, 0x48, 0x00, 0x00, 0x06, 0x04};
// The song header alone is this long.
constexpr uint64_t kMinSize = 122;

}  // namespace

int header_check_all(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  // The registered signature is the whole test.
  file_recovery_clear(next);
  next->ext = "all";
  next->min_size = kMinSize;
  return 1;
}

void register_all(format_tally_t* tally) { register_magic(0, kMagic, header_check_all, tally); }
