// ZoomBrowser thumbnail information files: a fixed 20-byte "zbex" head. No
// length field: the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[20] = {'z', 'b', 'e', 'x', 0x04, 0x00, 0x00, 0x4C, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00};
}  // namespace

int header_check_info(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "info";
  return 1;
}

void register_info(format_tally_t* tally) { register_magic(0, kMagic, header_check_info, tally); }
