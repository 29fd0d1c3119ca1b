// LUKS encrypted volumes, versions 1 and 2. Only the header is read; the
// encrypted payload that follows runs until the next recognised header or
// the size limit.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kLuksMagic[6] = {'L', 'U', 'K', 'S', 0xBA, 0xBE};

// Big-endian fields.
constexpr uint64_t kOffVersion = 6;  // u16, 1 or 2
// Version 1: the cipher name (text) starts at 8.
constexpr uint64_t kV1OffCipherName = 8;
// Version 2: the size of the binary and JSON header (u64) takes offset 8;
// the on-disk format allows 16 KiB to 4 MiB, a power of two.
constexpr uint64_t kV2OffHeaderSize = 8;
constexpr uint64_t kV2MinHeaderSize = 16384;
constexpr uint64_t kV2MaxHeaderSize = 4194304;

constexpr uint64_t kLuksMinSize = 512;

bool is_v2_header_size(uint64_t n) {
  return n >= kV2MinHeaderSize && n <= kV2MaxHeaderSize && (n & (n - 1)) == 0;
}

}  // namespace

int header_check_luks(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint16_t version = v.be16(kOffVersion);
  if (version == 1) {
    if (!is_ascii_alpha(v.u8(kV1OffCipherName))) return 0;
  } else if (version == 2) {
    // Byte 8 of a version-2 header is the top byte of its header size, never
    // a letter; the header size itself is the fact to confirm.
    if (!is_v2_header_size(v.be64(kV2OffHeaderSize))) return 0;
  } else {
    return 0;
  }
  file_recovery_clear(next);
  next->ext = "luks";
  next->min_size = kLuksMinSize;
  return 1;
}

void register_luks(format_tally_t* tally) {
  register_magic(0, kLuksMagic, header_check_luks, tally);
}
