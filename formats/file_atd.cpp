// Agelong Tree / Abs0lute Database files: only the header is known; the file
// runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const char kMagic[] = "ABS0LUTEDATABASE";

constexpr magic_row_t kRow = magic_row(0, kMagic, "atd");

}  // namespace

int header_check_atd(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_atd(format_tally_t* tally) { register_magic_row(kRow, header_check_atd, tally); }
