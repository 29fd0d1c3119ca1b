// Revelation password files: "rvl" and its NUL, a format byte 1 or 2, and
// zero bytes at 5 and 9 to 11. The file runs to the next header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[4] = {'r', 'v', 'l', 0x00};
constexpr uint64_t kOffFormat = 4;
constexpr uint64_t kZeroBytes[] = {5, 9, 10, 11};
// The fixed header is 28 bytes.
constexpr uint64_t kMinFileSize = 28;
}  // namespace

int header_check_rlv(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint8_t format = v.u8(kOffFormat);
  if (format != 1 && format != 2) return 0;
  for (uint64_t off : kZeroBytes) {
    if (!v.has(off, 1) || v.u8(off) != 0) return 0;
  }
  file_recovery_clear(next);
  next->ext = "rlv";
  next->min_size = kMinFileSize;
  return 1;
}

void register_rlv(format_tally_t* tally) { register_magic(0, kMagic, header_check_rlv, tally); }
