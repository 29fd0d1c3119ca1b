// Papyrus word processor documents: the "PAP1" magic; the file runs to the
// next recognised header (at most the format's 1 MiB limit).
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[4] = {'P', 'A', 'P', '1'};

constexpr magic_row_t kRow = magic_row(0, kMagic, "pap");

}  // namespace

int header_check_pap(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_pap(format_tally_t* tally) { register_magic_row(kRow, header_check_pap, tally); }
