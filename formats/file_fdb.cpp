// Navision databases. The signature repeats inside a database: a database
// in progress holds every one found inside it as its own, so none starts a
// new file there.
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

// The database's pages repeat its signature: each is its own.
hold_t holds_fdb(const file_recovery*, uint64_t, const format_descriptor_t* inner, const unsigned char*, uint32_t) {
  return inner == &format_fdb ? HOLD_PROOF : HOLD_NONE;
}

int header_check_fdb(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "fdb";
  next->holds = holds_fdb;
  return 1;
}

void register_fdb(format_tally_t* tally) {
  register_magic(5, kMagic, header_check_fdb, tally);
}
