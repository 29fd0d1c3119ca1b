// Personal Ancestral File databases: only the header is known.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[11] = {'5', '0', '0', 0x00, '5', '0', '0', 0x00, 'P', 'A', 'F'};

// One row ties offset 0, the eleven-byte magic and the extension together, so registration and
// acceptance read the same values.
constexpr magic_row_t kRow = magic_row(0, kMagic, "paf");

}  // namespace

// Every argument but next is ignored: the signature match is the whole test, and no size is known.
int header_check_paf(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_paf(format_tally_t* tally) { register_magic_row(kRow, header_check_paf, tally); }
