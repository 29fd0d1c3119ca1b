// Agelong Tree / Abs0lute Database files: only the header is known; the file
// runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const char kMagic[] = "ABS0LUTEDATABASE";

}  // namespace

int header_check_atd(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "atd";
  return 1;
}

void register_atd(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_atd, tally);
}
