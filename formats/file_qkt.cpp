// Apple QuickTake 100 camera pictures: "qktk" and the version word 8.
// No length is stored; the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kSignature[8] = {0x71, 0x6B, 0x74, 0x6B, 0x00, 0x00, 0x00, 0x08};

constexpr magic_row_t kRow = magic_row(0, kSignature, "qkt");

}  // namespace

// The signature is the whole test: the format offers no further field that
// is fixed, so the file runs to the next recognised header.
int header_check_qkt(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_qkt(format_tally_t* tally) { register_magic_row(kRow, header_check_qkt, tally); }
