// Microsoft Reader e-books and other ITOL/ITLS containers: the signature
// and version 1. The header gives no length the check can trust, so the
// file runs until the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kLitMagic[12] = {'I', 'T', 'O', 'L', 'I', 'T', 'L', 'S', 0x01, 0x00, 0x00, 0x00};

constexpr magic_row_t kRow = magic_row(0, kLitMagic, "lit");

}

int header_check_lit(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_lit(format_tally_t* tally) { register_magic_row(kRow, header_check_lit, tally); }
