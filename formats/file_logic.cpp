// Logic Studio project documents: a fixed 12-byte start. The project runs to
// the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[12] = {0xAB, 0xC0, 0x47, 0x13, 0x05, 0x17, 0x00, 0x15, 0x00, 0x04, 0x00, 0x24};

constexpr magic_row_t kRow = magic_row(0, kMagic, "logic");

}  // namespace

int header_check_logic(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_logic(format_tally_t* tally) { register_magic_row(kRow, header_check_logic, tally); }
