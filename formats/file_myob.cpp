// MYOB company files: the size less one at the start, "FC!DEF" at 2510.
// The signature recurs inside a company file at places nothing known of
// the file's layout names: the declared size only claims them, so such a
// signature keeps the file going and is carved as a file of its own as
// well (listed when its own size reads as one).
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {
const char kMagic[] = "FC!DEF";

constexpr uint32_t kOffMagic = 2510;
constexpr uint64_t kMinDeclared = 2516;  // the signature must lie inside the file
}  // namespace

int header_check_myo(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t expected = static_cast<uint64_t>(v.le32(0)) + 1;
  if (expected < kMinDeclared) return 0;
  accept_declared_size(next, "myo", expected);
  next->holds = holds_expected;
  return 1;
}

void register_myo(format_tally_t* tally) {
  register_magic(kOffMagic, kMagic, header_check_myo, tally);
}
