// Compiled Win32 resource files (.res, as rc and windres write them). They
// open with an empty resource entry: data size 0, header size 32, type and
// name given as ordinals (FFFF 0000). No total size is stored, so the file
// runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/formats.h"

namespace {
const unsigned char kEmptyEntry[14] = {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00,
                                       0x00, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0xFF};
}  // namespace

int header_check_res(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "res";
  return 1;
}

void register_res(format_tally_t* tally) {
  header_sig_register(0, kEmptyEntry, sizeof(kEmptyEntry), header_check_res, tally);
}
