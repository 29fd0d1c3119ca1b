// lzop files: the nine-byte lzop magic. Nothing in the header tells the
// file's length, so it runs until the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kLzopMagic[9] = {0x89, 'L', 'Z', 'O', 0x00, 0x0D, 0x0A, 0x1A, 0x0A};

constexpr magic_row_t kRow = magic_row(0, kLzopMagic, "lzo");

}

int header_check_lzo(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_lzo(format_tally_t* tally) { register_magic_row(kRow, header_check_lzo, tally); }
