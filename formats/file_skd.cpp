// AutoSketch drawings: the text "AutoSketch drawing database" and CR LF.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// 29 bytes; the closing NUL of the literal is not part of it.
const char kSignature[] = "AutoSketch drawing database\r\n";

constexpr magic_row_t kRow = magic_row(0, kSignature, "skd");

}  // namespace

// The signature is the whole test: the format offers no further field that
// is fixed, so the file runs to the next recognised header.
int header_check_skd(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*, file_recovery* next) {
  return accept_magic_row(kRow, next);
}

void register_skd(format_tally_t* tally) { register_magic_row(kRow, header_check_skd, tally); }
