// APA Style Helper documents: the type name "com.apa.Document" at 8; they run
// to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kMagic[] = {'c', 'o', 'm', '.', 'a', 'p', 'a', '.', 'D', 'o', 'c', 'u', 'm', 'e', 'n', 't'};
constexpr uint32_t kMagicOffset = 8;

constexpr magic_row_t kRow = magic_row(kMagicOffset, kMagic, "apa");

}  // namespace

// The signature is the whole test; the file runs to the next recognised
// header.
int header_check_apa(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_apa(format_tally_t* tally) { register_magic_row(kRow, header_check_apa, tally); }
