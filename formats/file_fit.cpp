// FIT activity files of sport devices: a header of 12 or 14 bytes (its size
// in byte 0, the data size at 4, ".FIT" at 8), the data records, and a
// 2-byte CRC after them when the header has room for its own CRC.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kMagic[4] = {'.', 'F', 'I', 'T'};
constexpr uint32_t kMagicOffset = 8;
constexpr uint64_t kOffDataSize = 4;  // u32 LE
constexpr uint64_t kMinHeaderSize = 12;
constexpr uint64_t kHeaderWithCrc = 14;  // such headers are followed by a file CRC
constexpr uint64_t kCrcSize = 2;

}  // namespace

int header_check_fit(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint64_t header_size = v.u8(0);
  if (header_size < kMinHeaderSize) return 0;
  const uint64_t size = header_size + v.le32(kOffDataSize) + (header_size >= kHeaderWithCrc ? kCrcSize : 0);
  return accept_declared_size(next, "fit", size, kMinHeaderSize);
}

void register_fit(format_tally_t* tally) {
  register_magic(kMagicOffset, kMagic, header_check_fit, tally);
}
