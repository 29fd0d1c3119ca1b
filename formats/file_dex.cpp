// Dalvik executables: the header declares the file's size.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// Matched at offset 0 by the registration below, so the header check only tests the bytes that
// follow it.
const unsigned char kMagic[4] = {'d', 'e', 'x', 0x0A};

constexpr uint64_t kOffVersion = 4;  // three decimal digits and a zero ("035")
constexpr uint64_t kOffFileSize = 0x20;
constexpr uint64_t kOffHeaderSize = 0x24;
constexpr uint32_t kMinHeaderSize = 40;

}  // namespace

int header_check_dex(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  // Any version field other than three ASCII digits and a zero byte rejects the candidate before
  // its sizes are read.
  if (!is_ascii_digit(v.u8(kOffVersion)) || !is_ascii_digit(v.u8(kOffVersion + 1)) ||
      !is_ascii_digit(v.u8(kOffVersion + 2)) || !v.has(kOffVersion + 3, 1) || v.u8(kOffVersion + 3) != 0) {
    return 0;
  }
  const uint32_t file_size = v.le32(kOffFileSize);
  const uint32_t header_size = v.le32(kOffHeaderSize);
  // The header must be at least 40 bytes and lie strictly inside the declared file: a file_size of
  // 0, or of 40 with a 40-byte header, is refused.
  if (header_size < kMinHeaderSize || header_size >= file_size) return 0;
  return accept_declared_size(next, "dex", file_size);
}

void register_dex(format_tally_t* tally) { register_magic(0, kMagic, header_check_dex, tally); }
