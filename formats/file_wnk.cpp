// Wink tutorial projects: "RPKWI" and the byte 2.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kSignature[6] = {0x52, 0x50, 0x4B, 0x57, 0x49, 0x02};

constexpr magic_row_t kRow = magic_row(0, kSignature, "wnk");

}  // namespace

// The signature is the whole test: the format offers no further field that
// is fixed, so the file runs to the next recognised header.
int header_check_wnk(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_wnk(format_tally_t* tally) { register_magic_row(kRow, header_check_wnk, tally); }
