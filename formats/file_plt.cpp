// Gerber Graphix Advantage plots: the maker's name from byte 2.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// 44 bytes; the closing NUL of the literal is not part of it.
const char kSignature[] = "Gerber Scientific Products GRAPHIX ADVANTAGE";
constexpr uint32_t kSignatureOffset = 2;

constexpr magic_row_t kRow = magic_row(kSignatureOffset, kSignature, "plt");

}  // namespace

// The signature is the whole test: the format offers no further field that
// is fixed, so the file runs to the next recognised header.
int header_check_plt(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_plt(format_tally_t* tally) { register_magic_row(kRow, header_check_plt, tally); }
