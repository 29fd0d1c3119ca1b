// Tajima embroidery designs (DST). A 512-byte text header of "XX:value"
// fields, each closed by a carriage return ("LA:" the label, "ST:" the
// stitch count, "CO:" the colour changes, ...), is followed by 3-byte
// stitch records; the stitch count declares the file's size.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

// The stitch-count field's name, after the label line's carriage return.
const unsigned char kDstSignature[4] = {0x0D, 'S', 'T', ':'};
constexpr uint32_t kOffSignature = 19;
const unsigned char kLabelField[3] = {'L', 'A', ':'};
const unsigned char kColourField[4] = {0x0D, 'C', 'O', ':'};
constexpr uint64_t kOffColourField = 30;
constexpr uint64_t kOffStitchCount = 23;  // decimal text, blanks before it
constexpr uint64_t kHeaderSize = 512;
constexpr uint64_t kStitchSize = 3;

// Reads the stitch count the way a C "%u" conversion would, without ever
// needing a terminator: blanks skipped, an optional "+", then decimal
// digits. The colour field's carriage return and "C" follow the count field
// (checked before), so the blanks and digits stop there at the latest.
// False when a zero byte (or the end of the buffer) comes before anything
// else; *count is 0 when no digit follows. A count that would pass 32 bits
// sticks at UINT32_MAX instead of wrapping.
bool read_stitch_count(byte_view v, uint64_t off, uint32_t* count) {
  while (v.has(off, 1) && is_ascii_space(v.u8(off))) off++;
  if (!v.has(off, 1) || v.u8(off) == 0) return false;
  if (v.u8(off) == '+') off++;
  uint64_t n = 0;
  while (v.has(off, 1) && is_ascii_digit(v.u8(off))) {
    n = n * 10 + (v.u8(off) - '0');
    if (n > UINT32_MAX) n = UINT32_MAX;
    off++;
  }
  *count = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

int header_check_dst(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.equals(0, kLabelField, sizeof kLabelField)) return 0;
  if (!v.equals(kOffColourField, kColourField, sizeof kColourField)) return 0;
  uint32_t stitches = 0;
  if (!read_stitch_count(v, kOffStitchCount, &stitches)) return 0;
  // 64 bits: a count near 2^32 would wrap a 32-bit product into a small,
  // wrong size.
  return accept_declared_size(next, "dst", static_cast<uint64_t>(stitches) * kStitchSize + kHeaderSize);
}

void register_dst(format_tally_t* tally) {
  register_magic(kOffSignature, kDstSignature, header_check_dst, tally);
}
