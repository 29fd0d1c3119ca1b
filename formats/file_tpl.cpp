// Adobe tool preset files: "8BTP" and three NULs.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

// 7 bytes; the closing NUL of the literal is not part of it.
const char kSignature[] = "8BTP\0\0\0";

}  // namespace

// The signature is the whole test: the format offers no further field that
// is fixed, so the file runs to the next recognised header.
int header_check_tpl(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "tpl";
  return 1;
}

void register_tpl(format_tally_t* tally) {
  register_magic(0, kSignature, header_check_tpl, tally);
}
