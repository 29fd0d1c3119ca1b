// AppleDouble side files (the "._" files that Mac OS X writes on foreign
// file systems): the magic 00 05 16 07 and version 2. No total length
// field: the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[8] = {0x00, 0x05, 0x16, 0x07, 0x00, 0x02, 0x00, 0x00};

constexpr magic_row_t kRow = magic_row(0, kMagic, "apple");

}  // namespace

int header_check_apple(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_apple(format_tally_t* tally) { register_magic_row(kRow, header_check_apple, tally); }
