// Navision backups ("TableData "): only the header is known.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// The trailing space belongs to the signature, so "TableData" followed by any other byte is not
// matched.
const char kMagic[] = "TableData ";

constexpr magic_row_t kRow = magic_row(0, kMagic, "fbk");

}  // namespace

// The buffer is never read: matching the row's signature at offset 0 is the whole test.
int header_check_fbk(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_fbk(format_tally_t* tally) { register_magic_row(kRow, header_check_fbk, tally); }
