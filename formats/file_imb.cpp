// IncrediMail mail stores: "Incredimail " after a byte and three zeros. No
// length field: the file runs to the next recognised header.
#include "engine/carve/file_recovery.h"
#include "engine/carve/registry.h"
#include "formats/format_kit.h"
#include "formats/formats.h"

namespace {
const unsigned char kMagic[15] = {0x00, 0x00, 0x00, 'I', 'n', 'c', 'r', 'e', 'd', 'i', 'm', 'a', 'i', 'l', ' '};
constexpr uint32_t kMagicOffset = 1;
constexpr uint64_t kMinFileSize = 16;
}  // namespace

int header_check_imb(const unsigned char*, uint32_t, uint32_t, const file_recovery*, file_recovery* next) {
  file_recovery_clear(next);
  next->ext = "imb";
  next->min_size = kMinFileSize;
  return 1;
}

void register_imb(format_tally_t* tally) {
  register_magic(kMagicOffset, kMagic, header_check_imb, tally);
}
