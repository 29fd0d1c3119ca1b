// Quicken data files. Quicken's backups are compound documents that hold a
// copy of the data file: the backup's allocation chains say whether a data
// file met inside one is its content.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[6] = {0xAC, 0x9E, 0xBD, 0x8F, 0x00, 0x00};
}  // namespace

int header_check_qdf(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "qdf";
  return 1;
}

void register_qdf(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_qdf, tally);
}
