// Navision databases. The signature repeats inside a database, so none
// found while one is carved starts a new file.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[7] = {0x00, 0x00, 0x00, 0x5C, 0xA0, 0x83, 0x02};

}  // namespace

int header_check_fdb(const unsigned char*, uint32_t, uint32_t, const file_recovery* current,
                     file_recovery* next) {
  if (current_is(current, &format_fdb)) return 0;
  file_recovery_clear(next);
  next->ext = "fdb";
  return 1;
}

void register_fdb(format_tally_t* tally) {
  register_magic(5, kMagic, header_check_fdb, tally);
}
