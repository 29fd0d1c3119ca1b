// QuarkXPress 3 and later documents ("qxp"): the catalogue row carries the
// signatures ("XPR3" after a 2-byte prefix and the byte-order mark); a file
// found is named "qxp" and runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "formats/format_kit.h"

namespace {
// The prefix, the byte-order mark and "XPR3".
constexpr uint64_t kMinQxpSize = 8;
}  // namespace

int header_check_qxp(const unsigned char*, uint32_t, uint32_t, file_recovery* next) {
  return accept_signature_only(next, "qxp", kMinQxpSize);
}
