// Access databases: Jet (mdb) and ACE (accdb) share the page-0 layout and
// differ in the engine name. The page count is not in the header, so the
// file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kJet[20] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                                'r',  'd',  ' ',  'J',  'e', 't', ' ', 'D', 'B', 0x00};
const unsigned char kAce[20] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                                'r',  'd',  ' ',  'A',  'C', 'E', ' ', 'D', 'B', 0x00};

}  // namespace

int header_check_mdb(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "mdb";
  return 1;
}

int header_check_accdb(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "accdb";
  return 1;
}

void register_mdb(format_tally_t* tally) {
  register_magic(0, kJet, header_check_mdb, tally);
}

void register_accdb(format_tally_t* tally) {
  register_magic(0, kAce, header_check_accdb, tally);
}
