// Access databases: Jet (mdb) and ACE (accdb) share the page-0 layout and
// differ in the engine name. The page count is not in the header, so the
// file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kJet[20] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                                'r',  'd',  ' ',  'J',  'e', 't', ' ', 'D', 'B', 0x00};
const unsigned char kAce[20] = {0x00, 0x01, 0x00, 0x00, 'S', 't', 'a', 'n', 'd', 'a',
                                'r',  'd',  ' ',  'A',  'C', 'E', ' ', 'D', 'B', 0x00};

constexpr magic_row_t kMdbRow = magic_row(0, kJet, "mdb");
constexpr magic_row_t kAccdbRow = magic_row(0, kAce, "accdb");

}  // namespace

int header_check_mdb(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kMdbRow, next);
}

int header_check_accdb(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kAccdbRow, next);
}

void register_mdb(format_tally_t* tally) { register_magic_row(kMdbRow, header_check_mdb, tally); }

void register_accdb(format_tally_t* tally) { register_magic_row(kAccdbRow, header_check_accdb, tally); }
