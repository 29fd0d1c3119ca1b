// Windows imaging (WIM) files. The header locates the file's resources
// (lookup table, XML data, boot metadata, integrity table); the file ends
// at the end of the last of them.
#include "formats/file_wim.h"

#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kWimSignature[8] = {'M', 'S', 'W', 'I', 'M', 0, 0, 0};

constexpr uint32_t kOffHeaderSize = 8;  // u32 LE
constexpr uint32_t kMinHeaderSize = 208;
// Resource headers: a 56-bit size (the top byte holds flags), then the
// u64 offset of the resource in the file.
const uint32_t kResourceHeaders[] = {48, 72, 96, 124};
constexpr uint64_t kResourceSizeMask = 0x00FFFFFFFFFFFFFFULL;

}  // namespace

int header_check_wim(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kMinHeaderSize)) return 0;
  const uint32_t header_size = v.le32(kOffHeaderSize);
  if (header_size < kMinHeaderSize) return 0;
  uint64_t expected = header_size;
  for (uint32_t off : kResourceHeaders) {
    const uint64_t size = v.le64(off) & kResourceSizeMask;
    if (size == 0) continue;
    // Saturating: an offset near 2^64 gives a size no carve reaches.
    const uint64_t end = sat_add64(v.le64(off + 8), size);
    if (end > expected) expected = end;
  }
  return accept_declared_size(next, "wim", expected);
}

void register_wim(format_tally_t* tally) {
  register_magic(0, kWimSignature, header_check_wim, tally);
}
