// ARRIRAW frames (.ari). The fixed start (magic, byte-order mark and the
// 4096-byte header size) nominates; the version, width and height of the
// header must be set. The header holds no size the carver may trust: the
// frame grows until the next header or the size limit, and a frame shorter
// than its header is no frame.
#include "formats/file_ari.h"

#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// "ARRI", the byte-order mark 0x12345678 and the header size 4096, all
// little-endian.
const unsigned char kAriSignature[12] = {'A', 'R', 'R', 'I', 0x12, 0x34, 0x56, 0x78, 0x00, 0x10, 0x00, 0x00};
constexpr uint32_t kOffVersion = 12;
constexpr uint32_t kOffWidth = 20;
constexpr uint32_t kOffHeight = 24;
constexpr uint64_t kHeaderSize = 4096;

}  // namespace

int header_check_ari(const unsigned char* buf, uint32_t buf_size, uint32_t in_discovery, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffHeight + 4)) return 0;
  if (v.le32(kOffVersion) == 0 || v.le32(kOffWidth) == 0 || v.le32(kOffHeight) == 0) return 0;
  file_recovery_clear(next);
  next->ext = "ari";
  next->min_size = kHeaderSize;
  return 1;
}

void register_ari(format_tally_t* tally) {
  register_magic(0, kAriSignature, header_check_ari, tally);
}
