// Binary stereolithography (STL) models: an 80-byte header, a 32-bit
// little-endian triangle count, then 50 bytes per triangle. Only headers
// that start with "solid " are nominated, which is also how text STL files
// start; a binary header ends its name with a NUL and pads with blanks,
// while a text file has no NUL there. Text models are refused here: the
// text module registers the same signature and measures them as text.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kStlSignature[6] = {'s', 'o', 'l', 'i', 'd', ' '};

constexpr uint64_t kHeaderSize = 80;
constexpr uint64_t kLastNulAt = 64;        // the name's NUL must come before byte 65
constexpr uint64_t kOffTriangleCount = 80;  // u32 LE
constexpr uint64_t kDataStart = 84;
constexpr uint64_t kTriangleSize = 50;      // normal, three vertices, attribute word

}  // namespace

int header_check_stl(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kDataStart)) return 0;
  uint64_t nul = kHeaderSize;
  for (uint64_t i = 0; i < kHeaderSize; i++) {
    if (v.u8(i) == 0) {
      nul = i;
      break;
    }
  }
  if (nul > kLastNulAt) return 0;  // a text model, or not a model at all
  for (uint64_t i = nul + 1; i < kHeaderSize; i++) {
    if (v.u8(i) != ' ') return 0;
  }
  return accept_declared_size(next, "stl", kDataStart + kTriangleSize * v.le32(kOffTriangleCount));
}

void register_stl(format_tally_t* tally) {
  register_magic(0, kStlSignature, header_check_stl, tally);
}
