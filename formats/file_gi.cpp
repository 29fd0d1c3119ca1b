// Roxio Creator project files: a fixed 12-byte start, then at byte 12 the
// 64-bit length of what follows the 20-byte header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[12] = {0xDA, 0xDA, 0xFE, 0xFE, 0x00, 0x06, 0x1C, 0x04, 0x00, 0x04, 0x00, 0x00};
constexpr uint32_t kOffLength = 12;
constexpr uint64_t kHeader = 20;

}  // namespace

int header_check_gi(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffLength, 8)) return 0;
  const uint64_t length = v.le64(kOffLength);
  // A length so large that the header no longer fits beside it is not a
  // length: the sum would wrap to a small size.
  if (length > UINT64_MAX - kHeader) return 0;
  return accept_declared_size(next, "gi", length + kHeader);
}

void register_gi(format_tally_t* tally) { register_magic(0, kMagic, header_check_gi, tally); }
