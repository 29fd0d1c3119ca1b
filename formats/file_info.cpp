// ZoomBrowser thumbnail information files: a fixed 20-byte "zbex" head. No
// length field: the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[20] = {'z', 'b', 'e', 'x', 0x04, 0x00, 0x00, 0x4C, 0x00, 0x00,
                                  0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00};

constexpr magic_row_t kRow = magic_row(0, kMagic, "info");

}  // namespace

int header_check_info(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_info(format_tally_t* tally) { register_magic_row(kRow, header_check_info, tally); }
