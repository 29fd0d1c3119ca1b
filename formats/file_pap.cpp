// Papyrus word processor documents: the "PAP1" magic; the file runs to the
// next recognised header (at most the format's 1 MiB limit).
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[4] = {'P', 'A', 'P', '1'};
}  // namespace

int header_check_pap(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "pap";
  return 1;
}

void register_pap(format_tally_t* tally) { register_magic(0, kMagic, header_check_pap, tally); }
