// Navision backups ("TableData "): only the header is known.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const char kMagic[] = "TableData ";

}  // namespace

int header_check_fbk(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "fbk";
  return 1;
}

void register_fbk(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_fbk, tally);
}
