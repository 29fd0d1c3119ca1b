// Windows Live Messenger logs: only the header is known.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const char kMagic[] = "MSQMx\0";  // the text and its terminating NUL

constexpr magic_row_t kRow = magic_row(0, kMagic, "sqm");

}  // namespace

int header_check_sqm(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_sqm(format_tally_t* tally) { register_magic_row(kRow, header_check_sqm, tally); }
