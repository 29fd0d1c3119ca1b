// CATIA V5 drawings: the container tag "V5_CFV2" and two zero bytes; the
// file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kCatdrawingSignature[9] = {'V', '5', '_', 'C', 'F', 'V', '2', 0, 0};

constexpr magic_row_t kRow = magic_row(0, kCatdrawingSignature, "catdrawing");

}  // namespace

int header_check_catdrawing(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_catdrawing(format_tally_t* tally) { register_magic_row(kRow, header_check_catdrawing, tally); }
