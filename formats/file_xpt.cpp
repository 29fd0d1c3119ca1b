// Mozilla XPCOM type libraries: a 16-byte magic, major and minor version,
// the interface count and the file's length (big-endian) at byte 20.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[16] = {'X', 'P', 'C', 'O', 'M', 0x0A, 'T', 'y', 'p', 'e', 'L', 'i', 'b', 0x0D, 0x0A, 0x1A};
constexpr uint64_t kOffFileLength = 20;  // u32 BE
// The header and the interface directory's first entry need more than this.
constexpr uint32_t kMinFileSize = 65;
}  // namespace

int header_check_xpt(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint32_t length = v.be32(kOffFileLength);
  if (length < kMinFileSize) return 0;
  return accept_declared_size(next, "xpt", length, kMinFileSize);
}

void register_xpt(format_tally_t* tally) { register_magic(0, kMagic, header_check_xpt, tally); }
