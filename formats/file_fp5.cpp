// FileMaker Pro 5/6 databases: only the header is known.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// Both signatures start with the same 15 bytes; byte 15 is 0x00 here and 'H' in the fp7 magic, so
// the two formats never match the same header.
const unsigned char kMagic[16] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x01,
                                  0x00, 0x05, 0x00, 0x02, 0x00, 0x02, 0xC0, 0x00};

constexpr magic_row_t kRow = magic_row(0, kMagic, "fp5");

}  // namespace

// The magic row matched at offset 0 is the whole test: the buffer and discovery flag are ignored.
int header_check_fp5(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_fp5(format_tally_t* tally) { register_magic_row(kRow, header_check_fp5, tally); }
