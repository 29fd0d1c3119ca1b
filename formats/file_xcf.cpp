// GIMP's own XCF images: "gimp xcf " and a version ("file", "v001",
// "v002"), a NUL, then the big-endian canvas width, height and base type
// (RGB, grey or indexed). The file's length is not stored: it runs to the
// next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kXcfFile[13] = {'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f', ' ', 'f', 'i', 'l', 'e'};
const unsigned char kXcfV001[13] = {'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f', ' ', 'v', '0', '0', '1'};
const unsigned char kXcfV002[13] = {'g', 'i', 'm', 'p', ' ', 'x', 'c', 'f', ' ', 'v', '0', '0', '2'};

constexpr uint64_t kOffVersionNul = 13;
constexpr uint64_t kOffWidth = 14;     // u32 BE
constexpr uint64_t kOffHeight = 18;    // u32 BE
constexpr uint64_t kOffBaseType = 22;  // u32 BE: 0 RGB, 1 grey, 2 indexed
constexpr uint32_t kMaxBaseType = 2;

}  // namespace

int header_check_xcf(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffVersionNul, 1) || v.u8(kOffVersionNul) != 0) return 0;
  if (v.be32(kOffWidth) == 0 || v.be32(kOffHeight) == 0) return 0;
  if (!v.has(kOffBaseType, 4) || v.be32(kOffBaseType) > kMaxBaseType) return 0;
  file_recovery_clear(next);
  next->ext = "xcf";
  return 1;
}

void register_xcf(format_tally_t* tally) {
  register_magic(0, kXcfFile, header_check_xcf, tally);
  register_magic(0, kXcfV001, header_check_xcf, tally);
  register_magic(0, kXcfV002, header_check_xcf, tally);
}
