// Cinema 4D scenes (.c4d): the signature is the whole test; the header
// declares no size, so the scene runs until the next recognised header or
// the size limit.
#include "formats/file_c4d.h"

#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kC4dSignature[8] = {'Q', 'C', '4', 'D', 'C', '4', 'D', '6'};

constexpr magic_row_t kRow = magic_row(0, kC4dSignature, "c4d");

}

int header_check_c4d(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery,
                     const file_recovery* current, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_c4d(format_tally_t* tally) { register_magic_row(kRow, header_check_c4d, tally); }
