// Microsoft Reader e-books and other ITOL/ITLS containers: the signature
// and version 1. The header gives no length the check can trust, so the
// file runs until the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kLitMagic[12] = {'I', 'T', 'O', 'L', 'I', 'T', 'L', 'S', 0x01, 0x00, 0x00, 0x00};
}

int header_check_lit(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "lit";
  return 1;
}

void register_lit(format_tally_t* tally) {
  register_magic(0, kLitMagic, header_check_lit, tally);
}
