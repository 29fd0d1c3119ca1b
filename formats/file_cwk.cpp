// AppleWorks (ClarisWorks) documents: "BOBO" at 4 behind the version bytes,
// eight zero bytes, a big-endian 1 at 20; the document ends four bytes after
// its last F0 F1 F2 F3 mark.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kCwkMagic[4] = {'B', 'O', 'B', 'O'};
constexpr uint32_t kCwkMagicOffset = 4;
const unsigned char kCwkFooter[4] = {0xF0, 0xF1, 0xF2, 0xF3};
constexpr uint32_t kCwkFooterExtra = 4;

constexpr uint64_t kOffZeros = 12;  // eight zero bytes
constexpr uint64_t kZeroCount = 8;
constexpr uint64_t kOffOne = 20;  // u16 big-endian, 1

}  // namespace

void final_size_cwk(file_recovery* fr);

int header_check_cwk(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffOne + 2)) return 0;
  for (uint64_t i = 0; i < kZeroCount; ++i)
    if (v.u8(kOffZeros + i) != 0) return 0;
  if (v.be16(kOffOne) != 1) return 0;
  file_recovery_clear(next);
  next->ext = "cwk";
  next->file_check = final_size_cwk;
  return 1;
}

void final_size_cwk(file_recovery* fr) { file_trim_to_footer(fr, kCwkFooter, sizeof(kCwkFooter), kCwkFooterExtra); }

void register_cwk(format_tally_t* tally) {
  register_magic(kCwkMagicOffset, kCwkMagic, header_check_cwk, tally);
}
