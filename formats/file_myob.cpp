// MYOB company files: the size less one at the start, "FC!DEF" at 2510.
// The signature recurs inside a company file, where it starts nothing.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const char kMagic[] = "FC!DEF";

constexpr uint32_t kOffMagic = 2510;
constexpr uint64_t kMinDeclared = 2516;  // the signature must lie inside the file
}  // namespace

int header_check_myo(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery* current,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t expected = static_cast<uint64_t>(v.le32(0)) + 1;
  if (expected < kMinDeclared) return 0;
  if (current_is(current, &format_myo)) {
    note_skipped_header(next);
    return 0;
  }
  return accept_declared_size(next, "myo", expected);
}

void register_myo(format_tally_t* tally) {
  register_magic(kOffMagic, kMagic, header_check_myo, tally);
}
