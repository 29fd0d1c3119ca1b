// Affinity Designer, Photo and Publisher documents: 00 FF 4B 41, "nsrP" at
// 8 and the document's size as a 64-bit field at 32, taken as its minimum
// size; the document runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {

const unsigned char kAfdesignMagic[4] = {0x00, 0xFF, 0x4B, 0x41};

constexpr uint64_t kOffTag = 8;    // "nsrP"
constexpr uint64_t kOffSize = 32;  // u64, the document's size

}  // namespace

int header_check_afdesign(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(0, kOffSize + 8)) return 0;
  if (!v.equals_text(kOffTag, "nsrP")) return 0;
  file_recovery_clear(next);
  next->ext = "afdesign";
  next->min_size = v.le64(kOffSize);
  return 1;
}

void register_afdesign(format_tally_t* tally) {
  register_magic(0, kAfdesignMagic, header_check_afdesign, tally);
}
