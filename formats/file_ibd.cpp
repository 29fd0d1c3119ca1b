// InnoDB tablespaces: page 0 is the file space header page (type 8) or, in
// older files, an allocated page (type 0) with space flags; the infimum and
// supremum records of the index page three pages on identify the file.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "engine/carve/shared_checks.h"
#include "engine/common/byte_view.h"
#include "formats/file_databases.h"
#include "formats/format_kit.h"

namespace {
const char kInfimum[] = "infimum";

constexpr uint32_t kOffInfimum = 49251;
constexpr uint32_t kOffSupremum = 49264;
constexpr uint32_t kOffPageType = 0x18;   // u16 BE
constexpr uint32_t kOffSpaceFlags = 0x36; // u32 BE
constexpr uint64_t kMinSize = 49272;
constexpr uint16_t kPageAllocated = 0;
constexpr uint16_t kPageFspHdr = 8;
constexpr uint32_t kFlagPostAntelope = 0x20;
}  // namespace

int header_check_ibd(const unsigned char* buf, uint32_t buf_size, uint32_t, file_recovery* next) {
  const byte_view v(buf, buf_size);
  const uint16_t type = v.be16(kOffPageType);
  const uint32_t flags = v.be32(kOffSpaceFlags);
  if (type == kPageAllocated) {
    if (flags == 0) return 0;
  } else if (type == kPageFspHdr) {
    if (flags != 0 && (flags & kFlagPostAntelope) == 0) return 0;
  } else {
    return 0;
  }
  if (v.size >= kMinSize && !v.equals_text(kOffSupremum, "supremum")) return 0;
  file_recovery_clear(next);
  next->ext = "ibd";
  next->min_size = kMinSize;
  return 1;
}

void register_ibd(format_tally_t* tally) {
  register_magic(kOffInfimum, kInfimum, header_check_ibd, tally);
}
