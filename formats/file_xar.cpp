// xar archives: a big-endian header (size, version, the compressed table
// of contents' lengths, the checksum algorithm), then the zlib-compressed
// XML table of contents and the heap. The header gives no total length; the
// table of contents is the least the file holds.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {

const unsigned char kXarMagic[4] = {'x', 'a', 'r', '!'};

// Header, big-endian, offsets from the magic.
constexpr uint32_t kOffHeaderSize = 4;  // u16, at least 28
constexpr uint32_t kOffVersion = 6;     // u16, 1
constexpr uint32_t kOffTocLength = 8;   // u64, compressed table of contents
constexpr uint32_t kOffChecksumHigh = 24;  // high half of the u32 checksum algorithm
constexpr uint16_t kMaxVersion = 1;
constexpr uint16_t kMinHeaderSize = 28;
// Algorithm 3 ("other") names its algorithm after the fixed header, which
// then grows to a multiple of 4.
constexpr uint16_t kChecksumOther = 3;
constexpr uint16_t kMinHeaderSizeOther = 32;

}  // namespace

int header_check_xar(const unsigned char* buf, uint32_t buf_size, uint32_t, const file_recovery*,
                     file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffChecksumHigh + 2)) return 0;
  const uint16_t header_size = v.be16(kOffHeaderSize);
  const uint16_t version = v.be16(kOffVersion);
  const uint64_t toc_length = v.be64(kOffTocLength);
  const uint16_t checksum_high = v.be16(kOffChecksumHigh);
  if (version > kMaxVersion || header_size < kMinHeaderSize) return 0;
  if (checksum_high == kChecksumOther && (header_size < kMinHeaderSizeOther || header_size % 4 != 0)) return 0;
  if (checksum_high > kChecksumOther) return 0;
  file_recovery_clear(next);
  next->ext = "xar";
  next->min_size = sat_add64(toc_length, header_size);
  return 1;
}

void register_xar(format_tally_t* tally) {
  register_magic(0, kXarMagic, header_check_xar, tally);
}
