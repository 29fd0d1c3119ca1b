// lzop files: the nine-byte lzop magic. Nothing in the header tells the
// file's length, so it runs until the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kLzopMagic[9] = {0x89, 'L', 'Z', 'O', 0x00, 0x0D, 0x0A, 0x1A, 0x0A};
}

int header_check_lzo(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "lzo";
  return 1;
}

void register_lzo(format_tally_t* tally) {
  register_magic(0, kLzopMagic, header_check_lzo, tally);
}
