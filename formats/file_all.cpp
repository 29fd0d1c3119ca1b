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

constexpr magic_row_t kRow = magic_row(0, kMagic, "all", kMinSize);

}  // namespace

int header_check_all(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_all(format_tally_t* tally) { register_magic_row(kRow, header_check_all, tally); }
