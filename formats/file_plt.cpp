// Gerber Graphix Advantage plots: the maker's name from byte 2.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// 44 bytes; the closing NUL of the literal is not part of it.
const char kSignature[] = "Gerber Scientific Products GRAPHIX ADVANTAGE";
constexpr uint32_t kSignatureOffset = 2;

}  // namespace

// The signature is the whole test: the format offers no further field that
// is fixed, so the file runs to the next recognised header.
int header_check_plt(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "plt";
  return 1;
}

void register_plt(format_tally_t* tally) {
  register_magic(kSignatureOffset, kSignature, header_check_plt, tally);
}
