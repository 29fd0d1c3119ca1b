// Database files with the fixed head 19 01 00 08 02 20: only the header is
// known, the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[6] = {0x19, 0x01, 0x00, 0x08, 0x02, 0x20};

constexpr magic_row_t kRow = magic_row(0, kMagic, "DB");

}  // namespace

int header_check_db(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_db(format_tally_t* tally) { register_magic_row(kRow, header_check_db, tally); }
