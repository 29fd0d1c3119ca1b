// Files of the German tax program Steuer 2014 and 2015: an 8-byte magic and
// the program year stored twice, at bytes 8 and 12 (below 19 for the 2014
// edition). The file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/common/byte_view.h"
#include "formats/format_kit.h"

namespace {
const unsigned char kMagic[8] = {0x52, 0x26, 0x53, 0x1A, 0x11, 0x01, 0x01, 0x00};
constexpr uint64_t kOffYear = 8;        // u32
constexpr uint64_t kOffYearCopy = 12;   // u32, the same value
constexpr uint32_t kFirst2015Year = 19;
}  // namespace

int header_check_steuer2014(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  if (!v.has(kOffYearCopy, 4)) return 0;
  const uint32_t year = v.le32(kOffYear);
  if (year != v.le32(kOffYearCopy)) return 0;
  file_recovery_clear(next);
  next->ext = year < kFirst2015Year ? "steuer2014" : "steuer2015";
  return 1;
}

void register_steuer2014(format_tally_t* tally) {
  register_magic(0, kMagic, header_check_steuer2014, tally);
}
